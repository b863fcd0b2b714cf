-- The usual bunnymark, as the peer engine runs it: positions moved by the
-- script, each bunny drawn with love.graphics.draw. Same environment and
-- output line as the engine's bench/bunnymark/scripts/main.nut, and two more
-- variables that make other peers of it:
--   BUNNY_LOVE_SLEEP  0: a love.run without the 1 ms sleep that the stock one
--                     takes every frame (otherwise the stock love.run)
--   BUNNY_LOVE_JIT    0: LuaJIT's compiler off (jit.off()), so the loop runs
--                     interpreted, as a Squirrel loop does
-- The output line names the variant: peer=love, love-nosleep, love-interp or
-- love-interp-nosleep.
local sleeps = os.getenv("BUNNY_LOVE_SLEEP") ~= "0"
local compiled = os.getenv("BUNNY_LOVE_JIT") ~= "0"
if not compiled then jit.off() end
local variant = "love" .. (compiled and "" or "-interp") .. (sleeps and "" or "-nosleep")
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
    print(string.format("bunnymark %s mode=script n=%d draw=%d fps=%.1f us_per_bunny=%.4f", variant, count,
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

-- LOVE 11's own love.run, less its love.timer.sleep(0.001) at the end of each
-- frame.
if not sleeps then
  function love.run()
    if love.load then love.load(love.arg.parseGameArguments(arg), arg) end
    if love.timer then love.timer.step() end
    local dt = 0
    return function()
      if love.event then
        love.event.pump()
        for name, a, b, c, d, e, f in love.event.poll() do
          if name == "quit" then
            if not love.quit or not love.quit() then return a or 0 end
          end
          love.handlers[name](a, b, c, d, e, f)
        end
      end
      if love.timer then dt = love.timer.step() end
      if love.update then love.update(dt) end
      if love.graphics and love.graphics.isActive() then
        love.graphics.origin()
        love.graphics.clear(love.graphics.getBackgroundColor())
        if love.draw then love.draw() end
        love.graphics.present()
      end
    end
  end
end
