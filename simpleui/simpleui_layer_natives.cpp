// Script class "SimpleUILayer", built in place in its instance.
#include "core/binding.h"
#include "simpleui/natives.h"
#include "simpleui/simpleui.h"

namespace me {

namespace {

using simpleui::SimpleUILayer;

const char k_expecting_layer[] = "Expecting SimpleUILayer";

SQInteger layer_init_screen_canvas(HSQUIRRELVM v) {
    SimpleUILayer* layer = get_instance<SimpleUILayer>(v, 1);
    if (!layer) return script_error(v, k_expecting_layer);
    layer->init_screen_canvas();
    return 0;
}

SQInteger layer_set_name(HSQUIRRELVM v) {
    SimpleUILayer* layer = get_instance<SimpleUILayer>(v, 1);
    if (!layer) return script_error(v, k_expecting_layer);
    const ScriptObject name = read_string_object(v, 2);
    if (name.is_null()) return script_error(v, k_expecting_string);
    layer->name = name;
    return 0;
}

// The root widget's instance (null before init_screen_canvas).
SQInteger layer_get_root_widget(HSQUIRRELVM v) {
    SimpleUILayer* layer = get_instance<SimpleUILayer>(v, 1);
    if (!layer) return script_error(v, k_expecting_layer);
    push_script_instance(v, layer->root.get());
    return 1;
}

const NativeDef k_layer_natives[] = {
    {"constructor", construct_in_place<SimpleUILayer>, 1, "x"},
    {"init_screen_canvas", layer_init_screen_canvas, 0, nullptr},
    {"set_name", layer_set_name, 0, nullptr},
    {"get_root_widget", layer_get_root_widget, 0, nullptr},
};

}  // namespace

void register_simpleui_layer_class() {
    register_natives(register_engine_class(SimpleUILayer::class_record, sizeof(SimpleUILayer)), k_layer_natives);
}

}  // namespace me
