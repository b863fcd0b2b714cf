// Font files of the system that tests turn into engine fonts (installed by
// tools/install-deps: fonts-dejavu-core).
#pragma once

namespace me::test {

constexpr char k_dejavu_sans_ttf[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

}  // namespace me::test
