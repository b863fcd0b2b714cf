// Script class "SimpleUI", built in place in its instance.
#include "core/binding.h"
#include "simpleui/natives.h"
#include "simpleui/simpleui.h"

namespace me {

namespace {

using simpleui::SimpleUI;
using simpleui::SimpleUILayer;
using simpleui::SimpleUIWidget;

const char k_expecting_ui[] = "Expecting SimpleUI";

SQInteger simpleui_add_layer(HSQUIRRELVM v) {
    SimpleUI* ui = get_instance<SimpleUI>(v, 1);
    if (!ui) return script_error(v, k_expecting_ui);
    SimpleUILayer* layer = get_instance<SimpleUILayer>(v, 2);
    if (!layer) return script_error(v, "Expecting SimpleUILayer");
    ui->add_layer(layer);
    return 0;
}

SQInteger simpleui_add_widget_to_layer(HSQUIRRELVM v) {
    SimpleUI* ui = get_instance<SimpleUI>(v, 1);
    if (!ui) return script_error(v, k_expecting_ui);
    const ScriptObject name = read_string_object(v, 2);
    if (name.is_null()) return script_error(v, k_expecting_string);
    SimpleUIWidget* widget = get_instance<SimpleUIWidget>(v, 3);
    if (!widget) return script_error(v, "Expecting SimpleUIWidget");
    ui->add_widget_to_layer(name, widget);
    return 0;
}

template <bool (SimpleUI::*Handle)(int)>
SQInteger simpleui_handle_key(HSQUIRRELVM v) {
    SimpleUI* ui = get_instance<SimpleUI>(v, 1);
    if (!ui) return script_error(v, k_expecting_ui);
    int32_t key = 0;
    if (!read_int(v, 2, &key)) return script_error(v, k_expecting_integer);
    return push_bool(v, (ui->*Handle)(key));
}

SQInteger simpleui_update(HSQUIRRELVM v) {
    SimpleUI* ui = get_instance<SimpleUI>(v, 1);
    if (!ui) return script_error(v, k_expecting_ui);
    float dt = 0.0f;
    if (!read_float(v, 2, &dt)) return script_error(v, k_expecting_float);
    ui->update(dt);
    return 0;
}

SQInteger simpleui_render(HSQUIRRELVM v) {
    SimpleUI* ui = get_instance<SimpleUI>(v, 1);
    if (!ui) return script_error(v, k_expecting_ui);
    ui->render();
    return 0;
}

const NativeDef k_simpleui_natives[] = {
    {"constructor", construct_in_place<SimpleUI>, 1, "x"},
    {"add_layer", simpleui_add_layer, 0, nullptr},
    {"add_widget_to_layer", simpleui_add_widget_to_layer, 0, nullptr},
    {"handle_key_down", simpleui_handle_key<&SimpleUI::handle_key_down>, 0, nullptr},
    {"handle_key_up", simpleui_handle_key<&SimpleUI::handle_key_up>, 0, nullptr},
    {"update", simpleui_update, 0, nullptr},
    {"render", simpleui_render, 0, nullptr},
};

}  // namespace

void register_simpleui_class() {
    register_natives(register_engine_class(SimpleUI::class_record, sizeof(SimpleUI)), k_simpleui_natives);
}

}  // namespace me
