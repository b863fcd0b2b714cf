// The engine's services (its singletons) and their one construction order.
//
// Start-up creates every service and keeps it until the process ends. Test,
// benchmark and fuzz set-ups create one of the subsets below, in the same
// order, and tear them down in the reverse order: there is no second list.
#pragma once

namespace me {

enum class ServiceSet {
    ALL,        // the whole engine (start-up)
    SCRIPTING,  // log, timer flag, application state, window events, data
                // root, script host, names, configuration variables,
                // dispatcher, network events and resource cache
    STATE,      // SCRIPTING and the world-state manager: saving, rolling back
                // and loading state buffers without a window or connections
};

// Creates the services of the set in the engine's order; every global is set.
void create_services(ServiceSet set);
// Starts the script VM (with the whole script API, or bare) and registers
// the configuration variables: start-up steps 2 and 3.
void start_scripting(bool register_api);
// Destroys the services that create_services made, in the reverse order;
// the resource cache is emptied and the VM closed before the rest go.
void destroy_services();

}  // namespace me
