// Script class "SimpleUILayer", built in place in its instance.
#include "core/binding.h"
#include "simpleui/natives.h"
#include "simpleui/simpleui.h"

namespace me {

namespace {

using simpleui::SimpleUILayer;

SQInteger layer_set_name(HSQUIRRELVM v) {
    SimpleUILayer* layer = check_self<SimpleUILayer>(v);
    if (!layer) return SQ_ERROR;
    // An argument that is not a string reads as null, raises the expecting-string error and leaves
    // the name unchanged. A UI's find_layer returns the first layer with a matching name, so
    // duplicates shadow later ones.
    const ScriptObject name = read_string_object(v, 2);
    if (name.is_null()) return script_error(v, k_expecting_string);
    layer->name = name;
    return 0;
}

// The root widget's instance (null before init_screen_canvas).
SQInteger layer_get_root_widget(HSQUIRRELVM v) {
    SimpleUILayer* layer = check_self<SimpleUILayer>(v);
    if (!layer) return SQ_ERROR;
    // The result is null until init_screen_canvas or set_root gives the layer a root.
    push_script_instance(v, layer->root.get());
    return 1;
}

const NativeDef k_layer_natives[] = {
    {"constructor", construct_in_place<SimpleUILayer>, 1, "x"},
    {"init_screen_canvas", call_method<SimpleUILayer, &SimpleUILayer::init_screen_canvas>, 0, nullptr},
    {"set_name", layer_set_name, 0, nullptr},
    {"get_root_widget", layer_get_root_widget, 0, nullptr},
};

}  // namespace

void register_simpleui_layer_class() {
    // Registering with sizeof(SimpleUILayer) gives each instance room for the layer built in
    // place.
    register_natives(register_engine_class(SimpleUILayer::class_record, sizeof(SimpleUILayer)), k_layer_natives);
}

}  // namespace me
