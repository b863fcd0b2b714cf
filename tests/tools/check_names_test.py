#!/usr/bin/env python3
"""tools/check-names over trees of planted files: every wrongly named
constant or template parameter fails the check and is named with its line,
the names that are no constants (enumerators of named enums, macros, words in
comments and texts, outside libraries' members) and template parameters in
their case pass, and build and hidden folders are not read.

Usage: check_names_test.py <source root>
"""
import os
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from source_check import SourceCheckTest, source_root

ROOT = source_root()


# The sources themselves pass (the test ConstantNames), so a tree of planted
# files alone shows what the check finds in them.
class PlantedNames(SourceCheckTest):
    check = os.path.join(ROOT, "tools", "check-names")

    def test_planted_names_fail(self):
        cases = [
            ("capitals", {"core/planted.h": "#pragma once\nconstexpr int MAX_PLANTED = 3;\n"},
             ["core/planted.h:2: constant MAX_PLANTED is not k_snake_case (write k_max_planted)"]),
            ("k_camel_member", {"render/collada/planted.h": "struct Planted {\n"
                                                            "    static constexpr size_t kPlantedLimit = 4;\n};\n"},
             ["render/collada/planted.h:2: constant kPlantedLimit is not k_snake_case (write k_planted_limit)"]),
            ("const_array", {"tests/core/planted_test.cpp": 'const char* const PLANTED_NAMES[] = {"a", "b"};\n'},
             ["tests/core/planted_test.cpp:1: constant PLANTED_NAMES"]),
            # A later declarator of the same declaration.
            ("second_declarator", {"bench/planted.cpp": "const int k_first = f(1, 2), PLANTED_SECOND = 2;\n"},
             ["bench/planted.cpp:1: constant PLANTED_SECOND"]),
            # Arguments in brackets, as the first declarator and a later one.
            ("bracket_initialiser", {"app/planted.cpp": 'const std::string PLANTED_PATH("planted");\n'
                                                        "const Planted k_one(1), PLANTED_TWO(2, 3);\n"},
             ["app/planted.cpp:1: constant PLANTED_PATH is not k_snake_case (write k_planted_path)",
              "app/planted.cpp:2: constant PLANTED_TWO"]),
            ("template_parameter", {"fuzz/planted.cpp": "template <int kPlanted>\nint planted() { return kPlanted; }\n"},
             ["fuzz/planted.cpp:1: constant kPlanted"]),
            # Numbers held in an anonymous enum, on one line or several.
            ("anonymous_enum", {"net/planted.h": "enum : int32_t { k_fine = 6, PLANTED_LIMIT = 5 };\n"},
             ["net/planted.h:1: constant PLANTED_LIMIT"]),
            ("anonymous_enum_lines", {"state/planted.cpp": "namespace {\nenum : uint32_t {\n    k_ok = 1,\n"
                                                           "    // MAX_IN_COMMENT\n    PLANTED_FLAG = 2,\n};\n}\n"},
             ["state/planted.cpp:5: constant PLANTED_FLAG"]),
            ("anonymous_enum_variable", {"scene/planted.cpp": "void f() {\n    enum { PLANTED_A, PLANTED_B } m = PLANTED_A;\n}\n"},
             ["scene/planted.cpp:2: constant PLANTED_A", "scene/planted.cpp:2: constant PLANTED_B"]),
            # Headers of other names and the files headers include are read too.
            ("included_files", {"core/planted.inl": "constexpr int MAX_INLINE = 1;\n",
                                "tests/planted.ipp": "const int kPlantedIpp = 2;\n",
                                "bench/planted.hpp": "enum { PLANTED_HPP = 3 };\n"},
             ["core/planted.inl:1: constant MAX_INLINE", "tests/planted.ipp:1: constant kPlantedIpp",
              "bench/planted.hpp:1: constant PLANTED_HPP"]),
            ("tool", {"tools/make_font/planted.cpp": "static const float kPlantedScale = 2.0f;\n"},
             ["tools/make_font/planted.cpp:1: constant kPlantedScale is not k_snake_case (write k_planted_scale)"]),
            # Types with commas in their template arguments, nested, with a
            # function type, and a later declarator after one.
            ("type_with_commas", {"core/planted.h": "const std::map<int, int> LOOKUP_TABLE = {};\n"},
             ["core/planted.h:1: constant LOOKUP_TABLE is not k_snake_case (write k_lookup_table)"]),
            ("nested_template_type", {"app/planted.cpp": "static const std::unordered_map<std::string, "
                                                         "std::vector<std::pair<int, int>>> PLANTED_NESTED{};\n"
                                                         "constexpr std::array<int, 3> PLANTED_SIZES = {1, 2, 3};\n"},
             ["app/planted.cpp:1: constant PLANTED_NESTED", "app/planted.cpp:2: constant PLANTED_SIZES"]),
            ("declarator_after_template_call", {"state/planted.cpp": "const int k_first = planted<1, 2>(), "
                                                                     "PLANTED_AFTER_CALL = 3;\n"
                                                                     "const bool k_less = k_first < 2, "
                                                                     "PLANTED_AFTER_LESS = true;\n"},
             ["state/planted.cpp:1: constant PLANTED_AFTER_CALL", "state/planted.cpp:2: constant PLANTED_AFTER_LESS"]),
            ("function_type", {"clip/planted.cpp": "const std::function<void(int, float)> k_fine, PLANTED_CALL;\n"},
             ["clip/planted.cpp:1: constant PLANTED_CALL"]),
            # Template parameters that are values, as a template's only one,
            # after a type, with a default holding commas, and as a pack.
            ("template_value_parameter", {"render/planted.h": "template <int PLANTED_MAX>\nstruct Planted {};\n"},
             ["render/planted.h:1: constant PLANTED_MAX is not k_snake_case (write k_planted_max)"]),
            ("template_parameter_with_default", {"script/planted.h": "template <typename T, size_t PLANTED_COUNT = "
                                                                     "sizeof(T) * f<1, 2>(),\n"
                                                                     "          bool PLANTED_ON = (1 > 2)>\n"
                                                                     "void planted();\n"},
             ["script/planted.h:1: constant PLANTED_COUNT", "script/planted.h:2: constant PLANTED_ON"]),
            ("template_parameter_pack", {"tests/planted_test.cpp": "template <int... PLANTED_VALUES> struct P {};\n"},
             ["tests/planted_test.cpp:1: constant PLANTED_VALUES"]),
            # A number is k_snake_case, not CamelCase nor plain snake_case.
            ("template_value_in_camel_case", {"core/planted.h": "template <int MaxPlanted, bool planted_on,\n"
                                                                "          decltype(k_first) PlantedSame>\n"
                                                                "struct Planted {};\n"},
             ["core/planted.h:1: constant MaxPlanted is not k_snake_case (write k_max_planted)",
              "core/planted.h:1: constant planted_on is not k_snake_case (write k_planted_on)",
              "core/planted.h:2: constant PlantedSame"]),
            # A function, a member or an object is CamelCase: function and
            # member pointers, `auto`, pointers and references.
            ("function_pointer_template_parameter", {"core/planted.h": "template <float (*PLANTED)(float)>\n"
                                                                       "float planted(float x);\n"},
             ["core/planted.h:1: template parameter PLANTED is a function, member or object and not CamelCase "
              "(write Planted)"]),
            ("referring_template_parameters", {"app/planted.cpp": "template <void (Planted::*planted_handle)(int),\n"
                                                                  "          auto& PLANTED_SERVICE, auto kMethod>\n"
                                                                  "void planted();\n"
                                                                  "template <typename T, T*& planted_global, "
                                                                  "int32_t T::*planted_channel>\nvoid more();\n"},
             ["app/planted.cpp:1: template parameter planted_handle is a function, member or object and not "
              "CamelCase (write PlantedHandle)",
              "app/planted.cpp:2: template parameter PLANTED_SERVICE", "app/planted.cpp:2: template parameter kMethod",
              "app/planted.cpp:4: template parameter planted_global", "app/planted.cpp:4: template parameter "
                                                                       "planted_channel"]),
            # `const` after the type.
            ("east_const", {"core/planted.h": "int const MAX_TILES = 3;\nstd::map<int, int> const LOOKUP{};\n"
                                              "const char* const PLANTED_NAMES[] = {};\nint* const PlantedFirst;\n"},
             ["core/planted.h:1: constant MAX_TILES is not k_snake_case (write k_max_tiles)",
              "core/planted.h:2: constant LOOKUP", "core/planted.h:3: constant PLANTED_NAMES",
              "core/planted.h:4: constant PlantedFirst"]),
            ("decltype_type", {"scene/planted.cpp": "const decltype(k_first) PLANTED_SAME = 1;\n"
                                                    "static constexpr decltype(sizeof(f(1, 2))) PLANTED_SIZE = 4;\n"
                                                    "decltype(k_first) const PLANTED_EAST = 2;\n"},
             ["scene/planted.cpp:1: constant PLANTED_SAME", "scene/planted.cpp:2: constant PLANTED_SIZE",
              "scene/planted.cpp:3: constant PLANTED_EAST"]),
            # A const parameter, the last or the only one, east const too,
            # and a const in a range-for.
            ("const_parameters", {"core/planted.h": "int planted(int a, const int MaxCount);\n"
                                                    "int planted_first(const int MaxFirst);\n"
                                                    "void planted_east(char* const Buffer, int const Size);\n"
                                                    "void planted_loop() {\n"
                                                    "    for (const int MaxItem : planted_items()) {}\n"
                                                    "    for (const Planted& PlantedEntry : planted_entries()) {}\n}\n"},
             ["core/planted.h:1: constant MaxCount is not k_snake_case (write k_max_count)",
              "core/planted.h:2: constant MaxFirst", "core/planted.h:3: constant Buffer",
              "core/planted.h:3: constant Size", "core/planted.h:5: constant MaxItem",
              "core/planted.h:6: constant PlantedEntry"]),
            # `constexpr` after the type.
            ("east_constexpr", {"app/planted.cpp": "int constexpr MaxPlanted = 3;\n"
                                                   "static std::size_t constexpr PLANTED_SIZE{4};\n"},
             ["app/planted.cpp:1: constant MaxPlanted is not k_snake_case (write k_max_planted)",
              "app/planted.cpp:2: constant PLANTED_SIZE"]),
            # A braced default, and the parameters after it.
            ("template_braced_default", {"core/planted.h": "template <std::size_t MAX_ITEMS = std::size_t{4}, "
                                                           "int PLANTED_NEXT = 2>\nstruct Planted {};\n"},
             ["core/planted.h:1: constant MAX_ITEMS is not k_snake_case (write k_max_items)",
              "core/planted.h:1: constant PLANTED_NEXT"]),
            # A reference to an array, and a function pointer whose type ends
            # in `noexcept`, each under its own name.
            ("template_declarators_in_brackets", {"render/planted.h": "template <const char (&NAME_TEXT)[4]>\n"
                                                                      "struct Planted {};\n"
                                                                      "template <void (*on_done)() noexcept>\n"
                                                                      "void planted();\n"},
             ["render/planted.h:1: template parameter NAME_TEXT is a function, member or object and not CamelCase "
              "(write NameText)",
              "render/planted.h:3: template parameter on_done is a function, member or object and not CamelCase "
              "(write OnDone)"]),
            # A constant holds no capital letter, whatever the case.
            ("camel_case_constant", {"render/planted.cpp": "constexpr int MaxPlanted = 3;\n"
                                                           "enum { planted_value = 1, PlantedOther = 2 };\n"},
             ["render/planted.cpp:1: constant MaxPlanted is not k_snake_case (write k_max_planted)",
              "render/planted.cpp:2: constant planted_value", "render/planted.cpp:2: constant PlantedOther"]),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                out = self.assert_fails(self.planted(name, files))
                for offence in expected:
                    self.assertIn(offence, out)
                self.assertEqual(len(out.splitlines()) - 1, len(expected), out)

    def test_names_that_are_no_constants_pass(self):
        self.assert_passes(self.planted("no_constants", {
            "render/planted.h": "#pragma once\n"
                                "enum PlantedKind : int32_t { PLANTED_A = 0, PLANTED_B = 1 };\n"
                                "enum class PlantedMode { FIRST, SECOND };\n"
                                "struct PlantedFlags { enum Bits : uint32_t { SHOWN = 1, HELD = 2 }; };\n"
                                "#define PLANTED_MACRO 3\n"
                                "#define PLANTED_DECLARE \\\n    constexpr int PLANTED_IN_MACRO = 1;\n"
                                "// constexpr int MAX_IN_COMMENT = 1;\n/* const int kInComment = 2; */\n"
                                "void planted_call(const HSQUIRRELVM, int);\n"
                                "struct PlantedView { int size() const { return N_ITEMS; } };\n"
                                # Functions returning a const type.
                                "struct PlantedList {\n"
                                "    const Planted& PLANTED_AT(int i) const { return items[i]; }\n"
                                "    int first, PLANTED_LAST;\n"
                                "    const Planted* PLANTED_FIND(int id) const;\n"
                                "    const Planted& PLANTED_FIRST() override;\n"
                                "    const Planted PLANTED_COPY(const Planted& p) = delete;\n"
                                "    constexpr Planted(int a, int b) : a(a), b(b) {}\n"
                                "    int planted_size() const;\n"
                                "    auto planted_first() -> const Planted { return items[0]; }\n"
                                "};\n"
                                # One letter, as a constant or a template parameter.
                                "const Vec2 X(1, 2), Y(3, 4);\nint const Z = 1;\n"
                                "template <size_t N, size_t... I> void planted_indices();\n"
                                # Functions, members and objects: CamelCase.
                                "template <auto Member, auto& Service, const char* Error, typename T, "
                                "int32_t T::*Channel>\nvoid planted_member();\n"
                                "template <float (*Convert)(float), bool (PlantedList::*Handle)(int), T*& Global>\n"
                                "void planted_function();\n"
                                "template <typename T, size_t k_count = sizeof(T), bool k_on = true>\n"
                                "void planted_numbers();\n"
                                # Declarations that hold `const` or `constexpr` and no constant.
                                "struct PlantedPoint {\n"
                                "    explicit constexpr PlantedPoint(int x);\n"
                                "    static constexpr int k_planted_size = 1;\n"
                                "    PlantedPoint(const int first, const Planted& p) : first_(first) {}\n"
                                "    const PlantedSpace::PlantedKind k_planted_kind{};\n"
                                "};\n"
                                "inline void planted_walk() {\n"
                                "    for (const auto& entry : planted_entries()) {}\n"
                                "    for (const PlantedSpace::PlantedKind kind : planted_kinds()) {}\n"
                                "}\n"
                                "template <std::size_t k_items = std::size_t{4}, const char (&Text)[4] = k_text,\n"
                                "          void (*OnDone)() noexcept = nullptr>\n"
                                "void planted_defaults();\n",
            "render/planted.cpp": 'const char* planted_text = "constexpr int MAX_IN_TEXT = 1; kInText";\n'
                                  'const char planted_script[] = R"nut(const MAX_IN_SCRIPT = 3;\nkInScript)nut";\n'
                                  "const char planted_quote = '\"'; constexpr int k_after_quote = 1;\n"
                                  "const auto planted_unit = benchmark::kMillisecond;\n"
                                  "const int planted_rate = Counter::kIsRate | Counter::kInvert;\n",
        }))

    def test_build_and_hidden_folders_are_not_read(self):
        out = self.assert_fails(self.planted("not_read", {
            "build-planted/CMakeFiles/planted.cpp": "constexpr int MAX_PLANTED = 1;\n",
            ".planted/planted.h": "constexpr int MAX_PLANTED = 1;\n",
            "core/planted.txt": "constexpr int MAX_PLANTED = 1;\n",
            "core/deeper/build/planted.c": "const int MAX_PLANTED = 1;\n",
        }))
        self.assertEqual(out.splitlines()[0], "core/deeper/build/planted.c:1: constant MAX_PLANTED is not k_snake_case "
                                              "(write k_max_planted)")
        self.assertEqual(out.count("is not k_snake_case"), 1, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
