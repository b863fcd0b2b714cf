// Static class records: every engine class names itself, its parent and, for
// loadable resources, its resource kind and factory. Records link themselves
// into one list before main() runs.
#pragma once
#include "core/script_object.h"

namespace me {

class ResourceObject;
struct ResourceTypeRecord;
template <typename T> class Ref;

using ResourceFactory = Ref<ResourceObject> (*)(const ScriptObject& name, const ScriptObject& def);

struct ClassRecord {
    const char* name;
    const char* script_name;
    ClassRecord* parent;
    ResourceTypeRecord* resource_type;
    ResourceFactory factory;
    ClassRecord* next_implementer = nullptr;
    ClassRecord* next = nullptr;
    ScriptObject script_class;  // null until the class is registered with the VM

    ClassRecord(const char* name, const char* script_name, ClassRecord* parent,
                ResourceTypeRecord* resource_type = nullptr, ResourceFactory factory = nullptr);
    ClassRecord(const ClassRecord&) = delete;
    ClassRecord& operator=(const ClassRecord&) = delete;

    // The script class type tag: the address of this record's script name field.
    SQUserPointer type_tag() const { return const_cast<const char**>(&script_name); }
    // True when this record is `other` or derives from it.
    bool is_a(const ClassRecord* other) const;
};

// Head of the list of every class record (most recently linked first).
ClassRecord*& class_record_list();

}  // namespace me
