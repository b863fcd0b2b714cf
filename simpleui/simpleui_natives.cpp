// Script class "SimpleUI", built in place in its instance.
#include "core/binding.h"
#include "simpleui/natives.h"
#include "simpleui/simpleui.h"

namespace me {

namespace {

using simpleui::SimpleUI;
using simpleui::SimpleUILayer;
using simpleui::SimpleUIWidget;

SQInteger simpleui_add_layer(HSQUIRRELVM v) {
    SimpleUI* ui = check_self<SimpleUI>(v);
    if (!ui) return SQ_ERROR;
    // The second argument must be a SimpleUILayer instance. add_layer resets captures that another
    // UI held on widgets of this layer.
    SimpleUILayer* layer = check_instance<SimpleUILayer>(v, 2);
    if (!layer) return SQ_ERROR;
    ui->add_layer(layer);
    return 0;
}

SQInteger simpleui_add_widget_to_layer(HSQUIRRELVM v) {
    SimpleUI* ui = check_self<SimpleUI>(v);
    if (!ui) return SQ_ERROR;
    // The name is kept as a script string object, so find_layer can compare it with the layers'
    // names directly.
    const ScriptObject name = read_string_object(v, 2);
    if (name.is_null()) return script_error(v, k_expecting_string);
    SimpleUIWidget* widget = check_instance<SimpleUIWidget>(v, 3);
    if (!widget) return SQ_ERROR;
    ui->add_widget_to_layer(name, widget);
    return 0;
}

// One body serves both key directions, chosen at compile time by the member pointer. Script gets
// back whether a widget took the key.
template <bool (SimpleUI::*Handle)(int)>
SQInteger simpleui_handle_key(HSQUIRRELVM v) {
    SimpleUI* ui = check_self<SimpleUI>(v);
    if (!ui) return SQ_ERROR;
    int32_t key = 0;
    if (!read_int(v, 2, &key)) return script_error(v, k_expecting_integer);
    return push_bool(v, (ui->*Handle)(key));
}

// update takes the frame time as its one float argument, and render takes none. Scripts call them
// in turn each frame.
const NativeDef k_simpleui_natives[] = {
    {"constructor", construct_in_place<SimpleUI>, 1, "x"},
    {"add_layer", simpleui_add_layer, 0, nullptr},
    {"add_widget_to_layer", simpleui_add_widget_to_layer, 0, nullptr},
    {"handle_key_down", simpleui_handle_key<&SimpleUI::handle_key_down>, 0, nullptr},
    {"handle_key_up", simpleui_handle_key<&SimpleUI::handle_key_up>, 0, nullptr},
    {"update", set_float<SimpleUI, &SimpleUI::update>, 0, nullptr},
    {"render", call_method<SimpleUI, &SimpleUI::render>, 0, nullptr},
};

}  // namespace

void register_simpleui_class() {
    // Registering with sizeof(SimpleUI) gives each instance room for the toolkit built in place.
    register_natives(register_engine_class(SimpleUI::class_record, sizeof(SimpleUI)), k_simpleui_natives);
}

}  // namespace me
