-- The usual bunnymark, as the peer engine runs it: positions moved by the
-- script, each bunny drawn with love.graphics.draw. Same environment and
-- output line as the engine's bench/bunnymark/scripts/main.nut.
local W, H, BW, BH = 800, 600, 26, 37
local count = tonumber(os.getenv("BUNNY_COUNT") or "") or 1000
local draw = (tonumber(os.getenv("BUNNY_DRAW") or "") or 1) ~= 0
local warmup = tonumber(os.getenv("BUNNY_WARMUP") or "") or 2
local seconds = tonumber(os.getenv("BUNNY_SECONDS") or "") or 5
local xs, ys, vxs, vys = {}, {}, {}, {}
local image
local started, measuring, measure_start, frames

function love.load()
  image = love.graphics.newImage("bunny.png")
  for i = 1, count do
    xs[i] = love.math.random() * (W - BW)
    ys[i] = love.math.random() * (H - BH)
    vxs[i] = (love.math.random() - 0.5) * 400
    vys[i] = (love.math.random() - 0.5) * 400
  end
  started = love.timer.getTime()
  measuring = false
end

function love.update(dt)
  local maxx, maxy = W - BW, H - BH
  for i = 1, count do
    local x = xs[i] + vxs[i] * dt
    local y = ys[i] + vys[i] * dt
    if x < 0 then x = -x; vxs[i] = -vxs[i] elseif x > maxx then x = 2 * maxx - x; vxs[i] = -vxs[i] end
    if y < 0 then y = -y; vys[i] = -vys[i] elseif y > maxy then y = 2 * maxy - y; vys[i] = -vys[i] end
    xs[i] = x
    ys[i] = y
  end
  local now = love.timer.getTime()
  if not measuring then
    if now - started >= warmup then
      measuring = true
      measure_start = now
      frames = 0
    end
    return
  end
  frames = frames + 1
  local elapsed = now - measure_start
  if elapsed >= seconds then
    local fps = frames / elapsed
    print(string.format("bunnymark love mode=script n=%d draw=%d fps=%.1f us_per_bunny=%.4f", count,
                        draw and 1 or 0, fps, 1000000 / fps / count))
    io.stdout:flush()
    love.event.quit()
  end
end

function love.draw()
  if not draw then return end
  local d = love.graphics.draw
  for i = 1, count do d(image, xs[i], ys[i]) end
end
