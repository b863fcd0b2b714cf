/*
 * Checks the rotation conversion natives in two ways. Each script call in the table is run through
 * run_float with a "System." prefix and compared with float tolerance. Then a few of the C++
 * helpers from core/math.h are called directly and checked with exact equality or a bound.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/math.h"
#include "support/script_fixture.h"

namespace me {
namespace {

class RotationNativesTest : public test::ScriptFixture {};

TEST_F(RotationNativesTest, RotationHelpers) {
    struct {
        const char* call;
        float value;
    } cases[] = {
        {"degrees_to_rotation(90)", 0.25f},          {"radians_to_rotation(3.1415927)", 0.5f},
        {"rotation_to_radians(0.5)", 3.1415927f},    {"rotation_to_degrees(1.5)", 540.0f},
        {"radians_to_degrees(3.1415927)", 180.0f},   {"degrees_to_radians(180)", 3.1415927f},
        {"normalize_rotation(-0.25)", 0.75f},        {"normalize_rotation(2.5)", 0.5f},
        {"normalize_rotation(3)", 0.0f},             {"normalize_rotation(-1e-9)", 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(run_float(std::string("return System.") + c.call), c.value) << c.call;
    EXPECT_EQ(rotation_to_radians(1.0f), 6.2831855f);
    EXPECT_EQ(degrees_to_rotation(360.0f), 1.0f);
    // A tiny negative rotation must come out below 1 after normalizing; it must not round up to
    // exactly 1.
    EXPECT_LT(normalize_rotation(-1e-9f), 1.0f);
}

}  // namespace
}  // namespace me
