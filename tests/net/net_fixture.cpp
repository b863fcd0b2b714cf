/*
 * Sets the fake millisecond clock's starting value, shared by every test.
 */
#include "net_fixture.h"

namespace me::test {
uint32_t FakeClock::now = 1000;
}
