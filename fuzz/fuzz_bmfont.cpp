// Text-format bitmap font files through the font parser: no crash, no
// unbounded allocation or time, and a font that parses lays text out.
#include <cstddef>
#include <cstdint>

#include "core/object.h"
#include "render/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    me::Ref<me::Font> font(new me::Font());
    if (me::parse_bmfont(reinterpret_cast<const char*>(data), size, *font)) {
        // Every character of the input, laid out wrapped and centred.
        static uint16_t text[512];
        const int n = static_cast<int>(size < 512 ? size : 512);
        for (int i = 0; i < n; ++i) text[i] = static_cast<uint16_t>(data[i] | (data[(i + 1) % size] << 8));
        me::TextLayout layout;
        me::layout_text(layout, *font, text, n, 100.0f, me::ALIGN_CENTER, 1.5f);
    }
    return 0;
}
