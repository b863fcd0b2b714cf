/*
 * Links each class record into one global list and checks ancestry through parent pointers.
 */
#include "core/class_record.h"

namespace me {

ClassRecord*& class_record_list() {
    // A function-local static is set up on its first call, whatever order the static records in
    // other files are built in.
    static ClassRecord* head = nullptr;
    return head;
}

ClassRecord::ClassRecord(const char* name_, const char* script_name_, ClassRecord* parent_,
                         ResourceTypeRecord* resource_type_, ResourceFactory factory_)
    : name(name_), script_name(script_name_), parent(parent_), resource_type(resource_type_), factory(factory_) {
    next = class_record_list();
    class_record_list() = this;
}

bool ClassRecord::is_a(const ClassRecord* other) const {
    for (const ClassRecord* r = this; r; r = r->parent)
        if (r == other) return true;
    return false;
}

}  // namespace me
