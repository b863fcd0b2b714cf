// Lifetimes of engine objects: native references, script instances, owners
// and weak references, whichever side lets go first. Run under
// AddressSanitizer, a wrong order shows up as a use after free or a leak.
#include <gtest/gtest.h>

#include <string>

#include "core/file_object.h"
#include "core/object.h"
#include "core/binding.h"
#include "support/script_fixture.h"

using me::EngineObject;
using me::File;
using me::GameObject;
using me::Ref;
using me::ScriptObject;
using me::WeakRef;

namespace {

// Counts live instances; never handed to scripts.
class Probe : public EngineObject {
public:
    // Raised by the constructor and lowered by the destructor, so a test can check that every
    // Probe was freed.
    static int live;
    Probe() { ++live; }
    ~Probe() override { --live; }
};
int Probe::live = 0;

// The light base, counting live instances and carrying a value.
class CountedProbe : public me::RefCountedObject {
public:
    static int live;
    int value = 0;
    CountedProbe() { ++live; }
    // Passes o to the base copy constructor, yet the test below shows that the copy starts with no
    // references of its own.
    CountedProbe(const CountedProbe& o) : RefCountedObject(o), value(o.value) { ++live; }
    CountedProbe& operator=(const CountedProbe&) = default;
    ~CountedProbe() override { --live; }
};
int CountedProbe::live = 0;

// Pushes the instance onto the VM stack, reads the native pointer bound to it, then pops it so the
// stack is left balanced.
template <typename T>
T* native_of(const ScriptObject& instance) {
    instance.push(me::g_vm);
    T* p = me::get_instance<T>(me::g_vm, -1);
    sq_pop(me::g_vm, 1);
    return p;
}

// sq_getrefcount takes a non-const handle, hence the const_cast; the count is only read here.
SQInteger instance_refcount(const ScriptObject& o) { return sq_getrefcount(me::g_vm, const_cast<HSQOBJECT*>(&o.handle())); }

}  // namespace

class ObjectTest : public me::test::ScriptFixture {
protected:
    // A script-made File held only by the global slot `name`.
    File* make_script_file(const char* name) {
        // The local ScriptObject is released when this returns, so afterwards only the global slot
        // holds the instance.
        run(std::string("::") + name + " <- File();");
        ScriptObject instance = run(std::string("return ::") + name + ";").value;
        return native_of<File>(instance);
    }
};

// ---------------------------------------------------------------------------
// Native references only

TEST_F(ObjectTest, NativeObjectDiesWithItsLastRef) {
    {
        Ref<Probe> a(new Probe());
        // A Ref built from a fresh object takes its first reference.
        EXPECT_EQ(a->refcount(), 1);
        Ref<Probe> b = a;
        EXPECT_EQ(a->refcount(), 2);
        // b still holds the object, so it outlives a.
        a.reset();
        EXPECT_EQ(Probe::live, 1);
    }
    EXPECT_EQ(Probe::live, 0);
}

// A copy is a new object: the references of its original are not its own.
TEST_F(ObjectTest, ACopiedRefCountedObjectStartsWithNoReferences) {
    {
        Ref<CountedProbe> original(new CountedProbe());
        Ref<CountedProbe> again = original;
        original->value = 7;
        // A new object with the same value, counted apart from the original's two holders.
        CountedProbe* copy = new CountedProbe(*original);
        EXPECT_EQ(copy->value, 7);
        EXPECT_EQ(CountedProbe::live, 2);
        { Ref<CountedProbe> only(copy); }
        EXPECT_EQ(CountedProbe::live, 1) << "the copy's one holder let go";
        // Assignment copies the value and keeps the target's own holders.
        Ref<CountedProbe> target(new CountedProbe());
        *target = *original;
        EXPECT_EQ(target->value, 7);
        target.reset();
        EXPECT_EQ(CountedProbe::live, 1) << "the target's one holder let go";
    }
    EXPECT_EQ(CountedProbe::live, 0);
}

TEST_F(ObjectTest, WeakRefOutlivesItsTarget) {
    WeakRef<Probe> w1, w2;
    {
        Ref<Probe> p(new Probe());
        w1 = p.get();
        w2 = w1;
        // w3 leaves its scope before p, so when p dies only w1 and w2 are left to clear.
        WeakRef<Probe> w3(p.get());  // dies first: unlinks itself
        EXPECT_EQ(w1.get(), p.get());
    }
    EXPECT_EQ(w1.get(), nullptr);
    EXPECT_EQ(w2.get(), nullptr);
    EXPECT_EQ(Probe::live, 0);
}

TEST_F(ObjectTest, OwnershipCountsAsOneReference) {
    Ref<Probe> owner(new Probe());
    // No Ref holds it; its only reference will come from being owned.
    Probe* owned = new Probe();
    WeakRef<Probe> w(owned);
    // Being owned adds exactly one reference.
    EngineObject::set_owner(owned, owner.get());
    EXPECT_EQ(owned->refcount(), 1);
    EngineObject::set_owner(owned, owner.get());  // the same owner: nothing changes
    EXPECT_EQ(owned->refcount(), 1);
    Ref<Probe> other(new Probe());
    EngineObject::set_owner(owned, other.get());  // moves, count unchanged
    EXPECT_EQ(owned->refcount(), 1);
    EXPECT_EQ(owned->owner(), other.get());
    EXPECT_EQ(owner->first_owned(), nullptr);
    EXPECT_EQ(other->first_owned(), owned);
    EXPECT_EQ(owned->next_owned(), nullptr);
    // Nothing else holds it, so clearing the owner frees it and the weak reference becomes null.
    EngineObject::set_owner(owned, nullptr);  // the last reference
    EXPECT_EQ(w.get(), nullptr);
}

TEST_F(ObjectTest, DestroyingAnOwnerReleasesEachOwnedObjectOnce) {
    Probe* owner = new Probe();
    Ref<Probe> keep(new Probe());
    Probe* a = new Probe();
    Probe* b = new Probe();
    // Each owned object is appended to its owner's list.
    EngineObject::set_owner(a, owner);
    EngineObject::set_owner(keep.get(), owner);
    EngineObject::set_owner(b, owner);
    // In the order given.
    EXPECT_EQ(owner->first_owned(), a);
    EXPECT_EQ(a->next_owned(), keep.get());
    EXPECT_EQ(keep->next_owned(), b);
    EXPECT_EQ(b->next_owned(), nullptr);
    // One reference comes from keep and one from being owned.
    EXPECT_EQ(keep->refcount(), 2);
    WeakRef<Probe> wa(a), wb(b), wo(owner);
    { Ref<Probe> last(owner); }  // the owner's only reference goes
    // a and b had only their owner's reference and are freed with it. keep falls back to its Ref's
    // single reference, and its owner and sibling links are cleared.
    EXPECT_EQ(wo.get(), nullptr);
    EXPECT_EQ(wa.get(), nullptr);
    EXPECT_EQ(wb.get(), nullptr);
    EXPECT_EQ(keep->refcount(), 1);
    EXPECT_EQ(keep->owner(), nullptr);
    EXPECT_EQ(keep->next_owned(), nullptr);
    // Its links went with the owner: a new owner lists it alone.
    Ref<Probe> next_owner(new Probe());
    EngineObject::set_owner(keep.get(), next_owner.get());
    EXPECT_EQ(next_owner->first_owned(), keep.get());
    EXPECT_EQ(keep->next_owned(), nullptr);
    // Detached before the Refs are dropped, so that every Probe is freed by the end.
    EngineObject::set_owner(keep.get(), nullptr);
    next_owner.reset();
    keep.reset();
    EXPECT_EQ(Probe::live, 0);
}

// Logs the start of its destruction; may hold another object by a member.
class Named : public EngineObject {
public:
    static std::string log;
    explicit Named(char name) : name_(name) {}
    // The body runs before the members and the base are destroyed, so each letter marks where an
    // object's release begins.
    ~Named() override { log += name_; }
    Ref<Named> held;

private:
    char name_;
};
std::string Named::log;

// The order a recursive release takes: an object, then what it holds and
// owns (and theirs), then its later siblings.
TEST_F(ObjectTest, OwnedObjectsAreReleasedDepthFirst) {
    // The log is static and outlives each test, so it is cleared first.
    Named::log.clear();
    Named* a = new Named('a');
    Named* b = new Named('b');
    Named* c = new Named('c');
    Named* d = new Named('d');
    Named* e = new Named('e');
    Named* f = new Named('f');
    // Tree: a owns b and c, b owns d and e, and e owns f.
    EngineObject::set_owner(b, a);
    EngineObject::set_owner(c, a);
    EngineObject::set_owner(d, b);
    EngineObject::set_owner(e, b);
    EngineObject::set_owner(f, e);
    // b also holds x, which owns y: x goes with b's members, before b's list.
    Named* x = new Named('x');
    b->held = x;
    EngineObject::set_owner(new Named('y'), x);
    { Ref<Named> last(a); }
    // a comes first, then b. b's held member x and x's owned y go before b's own list, d then e
    // with e's f. c, a's later sibling, comes last.
    EXPECT_EQ(Named::log, "abxydefc");
}

TEST_F(ObjectTest, OwnerChainsOfAnyLengthAreReleased) {
    // Each object owned by the one before: a release per link on the C stack
    // would overflow it long before the end.
    constexpr int k_chain_length = 200000;
    {
        // Each new Probe is owned by the previous one, so releasing head must free all 200000 of
        // them.
        Probe* head = new Probe();
        Probe* tail = head;
        for (int i = 1; i < k_chain_length; ++i) {
            Probe* next = new Probe();
            EngineObject::set_owner(next, tail);
            tail = next;
        }
        // Watching the deepest object shows whether the release reached the end of the chain.
        WeakRef<Probe> w(tail);
        // ASSERT stops the test here if the chain was not built in full.
        ASSERT_EQ(Probe::live, k_chain_length);
        { Ref<Probe> last(head); }
        EXPECT_EQ(w.get(), nullptr);
        EXPECT_EQ(Probe::live, 0);
    }
    // Script objects: each dies in its instance's release hook.
    run("class Link extends GameObject {}\n"
        "::g_head <- Link(); local tail = ::g_head;\n"
        "for (local i = 1; i < " + std::to_string(k_chain_length) + "; i++) {\n"
        "    local next = Link(); next.set_owner(tail); tail = next;\n"
        "}\n"
        "::g_tail <- tail;");
    // The tail's native pointer is taken while the global still holds its instance.
    GameObject* tail = native_of<GameObject>(run("return ::g_tail;").value);
    WeakRef<GameObject> w(tail);
    // The tail's owner still holds its instance, so dropping the global frees nothing.
    run("::g_tail = null;");
    ASSERT_EQ(w.get(), tail) << "its owner holds it";
    // The head's only holder goes, and the whole chain goes with it.
    run("::g_head = null;");
    EXPECT_EQ(w.get(), nullptr);
}

// ---------------------------------------------------------------------------
// Heap objects with script instances

TEST_F(ObjectTest, ScriptDropsItsInstanceWhileTheEngineHoldsTheObject) {
    File* f = make_script_file("g_file");
    ASSERT_NE(f, nullptr);
    WeakRef<File> w(f);
    Ref<File> hold(f);  // 0 -> 1: the object now holds its instance
    // The global was the script's only handle; the Ref keeps both the object and its instance
    // alive.
    run("::g_file = null;");
    EXPECT_EQ(w.get(), f);
    ASSERT_TRUE(f->has_script_instance());
    // The same instance comes back to scripts, with its methods working.
    ScriptObject again = me::to_script_object(f);
    EXPECT_EQ(native_of<File>(again), f);
    me::set_slot(me::root_table(), "g_back", again);
    // After this, only the global g_back holds the instance.
    again.release();
    EXPECT_TRUE(run_bool("return ::g_back.close();"));
    run("::g_back = null;");
    // With no script handle left, releasing the last Ref frees the object.
    hold.reset();
    EXPECT_EQ(w.get(), nullptr);
}

TEST_F(ObjectTest, EngineDropsItsLastReferenceWhileTheScriptHoldsTheInstance) {
    File* f = make_script_file("g_file");
    WeakRef<File> w(f);
    {
        // Two Refs raise the count to 2 and drop it back to 0 at the end of the scope; the object
        // must not be deleted then.
        Ref<File> a(f);
        Ref<File> b(f);
    }
    EXPECT_EQ(w.get(), f) << "the script still holds it";
    EXPECT_TRUE(run_bool("return ::g_file.close();"));
    // Dropping the last script handle frees the object.
    run("::g_file = null;");
    EXPECT_EQ(w.get(), nullptr);
}

TEST_F(ObjectTest, ObjectHandedToAScriptLivesUntilTheScriptLetsGo) {
    // Made natively, with no instance until to_script_object creates one.
    File* f = new File();
    WeakRef<File> w(f);
    Ref<File> hold(f);
    me::set_slot(me::root_table(), "g_handed", me::to_script_object(f));
    // The instance in the global slot is now the only holder.
    hold.reset();
    EXPECT_EQ(w.get(), f);
    run("::g_handed = null;");
    EXPECT_EQ(w.get(), nullptr);
}

TEST_F(ObjectTest, ScriptOwnershipKeepsDroppedInstancesAlive) {
    File* owned = make_script_file("g_owned");
    File* owner = make_script_file("g_owner");
    WeakRef<File> w_owned(owned), w_owner(owner);
    // After set_owner from script, only the ownership holds the owned instance.
    run("::g_owned.set_owner(::g_owner); ::g_owned = null;");
    EXPECT_EQ(w_owned.get(), owned) << "being owned holds the instance";
    EXPECT_EQ(owned->owner(), owner);
    run("::g_owner = null;");
    // Freeing the owner releases the owned object along with it.
    EXPECT_EQ(w_owner.get(), nullptr);
    EXPECT_EQ(w_owned.get(), nullptr);
}

TEST_F(ObjectTest, OwnedObjectTheScriptStillHoldsSurvivesItsOwner) {
    // Both globals stay set while the ownership is made, so the owned object is held by the script
    // and by its owner.
    run("::g_owned <- File(); ::g_owner <- File(); ::g_owned.set_owner(::g_owner);");
    File* owned = native_of<File>(run("return ::g_owned;").value);
    WeakRef<File> w(owned);
    // The owner dies while the script still holds the owned object, which survives, detached and
    // with no native references.
    run("::g_owner = null;");
    EXPECT_EQ(w.get(), owned);
    EXPECT_EQ(owned->owner(), nullptr);
    EXPECT_EQ(owned->refcount(), 0);
    // The script sees the cleared owner as null.
    EXPECT_EQ(run("return ::g_owned.get_owner();").value.type(), OT_NULL);
    run("::g_owned = null;");
    EXPECT_EQ(w.get(), nullptr);
}

TEST_F(ObjectTest, FirstReferenceTakesOneReferenceOnTheInstance) {
    File* f = make_script_file("g_file");
    ScriptObject instance = run("return ::g_file;").value;
    // The count is read before any Ref exists, so the change can be measured rather than assumed.
    const SQInteger base = instance_refcount(instance);
    Ref<File> a(f);
    EXPECT_EQ(instance_refcount(instance), base + 1);
    Ref<File> b(f);
    // Only the step from zero native references takes an instance reference; the second Ref adds
    // none.
    EXPECT_EQ(instance_refcount(instance), base + 1);
    a.reset();
    b.reset();
    EXPECT_EQ(instance_refcount(instance), base);
    // Drops the test's handle and the global so the File is freed before teardown.
    instance.release();
    run("::g_file = null;");
}

TEST_F(ObjectTest, SecondConstructorCallKeepsTheBoundObject) {
    File* f = make_script_file("g_file");
    WeakRef<File> w(f);
    // Running the constructor again on an already bound instance leaves its native pointer
    // unchanged.
    run("::g_file.constructor();");
    EXPECT_EQ(native_of<File>(run("return ::g_file;").value), f);
    run("::g_file = null;");
    EXPECT_EQ(w.get(), nullptr);
}

// ---------------------------------------------------------------------------
// The GameObject script class (objects inside the instance's user data)

TEST_F(ObjectTest, GameObjectLivesInItsInstance) {
    // The native object lives in the instance's user data, so the two are freed together.
    ScriptObject instance = run("return GameObject();").value;
    GameObject* g = native_of<GameObject>(instance);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->has_script_instance());
    EXPECT_EQ(g->get_script_instance(), instance);
    WeakRef<GameObject> w(g);
    // This is the only handle, so releasing it runs the release hook and the destructor.
    instance.release();
    EXPECT_EQ(w.get(), nullptr) << "the release hook ran the destructor";
}

TEST_F(ObjectTest, GameObjectOwnership) {
    run("::g_child <- GameObject(); ::g_parent <- GameObject(); ::g_child.set_owner(::g_parent);");
    GameObject* child = native_of<GameObject>(run("return ::g_child;").value);
    GameObject* parent = native_of<GameObject>(run("return ::g_parent;").value);
    WeakRef<GameObject> w_child(child), w_parent(parent);
    EXPECT_EQ(child->owner(), parent);
    // Its one reference comes from being owned.
    EXPECT_EQ(child->refcount(), 1);
    run("::g_child = null;");
    EXPECT_EQ(w_child.get(), child) << "owned: the instance is held";
    run("::g_parent = null;");
    EXPECT_EQ(w_parent.get(), nullptr);
    EXPECT_EQ(w_child.get(), nullptr);
}

TEST_F(ObjectTest, GameObjectRefOnlyDropsTheScriptReference) {
    ScriptObject instance = run("return GameObject();").value;
    GameObject* g = native_of<GameObject>(instance);
    WeakRef<GameObject> w(g);
    {
        // The GameObjectRef keeps the instance alive in place of the handle released below.
        me::GameObjectRef r(g);
        instance.release();
        EXPECT_EQ(w.get(), g) << "the native reference holds the instance";
    }
    // The end of the scope drops the last holder.
    EXPECT_EQ(w.get(), nullptr);
}

TEST_F(ObjectTest, GameObjectSetOwnerArguments) {
    run("::g_a <- GameObject(); ::g_b <- GameObject();");
    GameObject* a = native_of<GameObject>(run("return ::g_a;").value);
    run("::g_a.set_owner(::g_b);");
    EXPECT_NE(a->owner(), nullptr);
    run("::g_a.set_owner(File());");  // not a GameObject: counts as null
    EXPECT_EQ(a->owner(), nullptr);
    run("::g_a.set_owner(::g_b); ::g_a.set_owner();");
    EXPECT_EQ(a->owner(), nullptr);
    // When this is not a GameObject instance, set_owner raises this error.
    EXPECT_EQ(run_error("GameObject.set_owner.call(File(), null);"), "Expecting GameObject");
    EXPECT_EQ(run_error("GameObject.set_owner.call({}, null);"), "Expecting GameObject");
    // A derived class whose constructor never built the native object.
    EXPECT_EQ(run_error("class Bare extends GameObject { constructor() {} } Bare().set_owner(null);"),
              "Expecting GameObject");
    // Clears the globals so both objects are freed before teardown.
    run("::g_a = null; ::g_b = null;");
}

TEST_F(ObjectTest, ScriptClassesDeriveFromGameObject) {
    // The base constructor builds the native object; neither the ownership nor the second
    // constructor call may change hp from 3.
    EXPECT_EQ(run_int(R"(
        class Unit extends GameObject {
            hp = 3;
            constructor() { base.constructor(); }
        }
        local u = Unit();
        local leader = Unit();
        u.set_owner(leader);
        u.constructor();  // a second call keeps the object as it is
        return u.hp;
    )"),
              3);
}

TEST_F(ObjectTest, GameObjectConstructorOnANonInstanceIsFatal) {
    // A death test: the process must exit with code 1 and print a message matching this regex, in
    // which the parentheses and the final dot are escaped.
    EXPECT_EXIT(run("GameObject.constructor.call({});"), ::testing::ExitedWithCode(1),
                "sq_getinstanceup\\( v, stack_index, &p, 0 \\) unpexpectly failed\\.");
}
