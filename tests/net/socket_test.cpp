/*
 * Exercises SocketEventSet on AF_UNIX socket pairs. Each registration watches one adopted end, and
 * the test writes to or closes the raw other end to signal it. Callbacks report what fired through
 * globals, because a callback is a plain function pointer. The tests check the capacity limit, the
 * order in which poll fires callbacks, and that a release made inside a callback is deferred until
 * the poll ends. TearDown closes every pair, so a test that closes a raw end itself must mark it
 * -1.
 */
#include "net/socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net_fixture.h"

namespace me {
namespace {

class SocketEventSetTest : public test::ScriptFixture {
protected:
    void TearDown() override {
        for (auto& p : pairs) {
            // The adopted Socket is closed through Socket::close, and the raw end is closed
            // directly.
            Socket::close(p.first);
            ::close(p.second);
        }
        test::ScriptFixture::TearDown();
    }
    // A registration on one end of a fresh socket pair; the other end is returned.
    SocketEventRegistration* make(SocketEventCallback cb, void* user, int* peer = nullptr) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        Socket* s = Socket::adopt(fds[0]);
        pairs.emplace_back(s, fds[1]);
        if (peer) *peer = fds[1];
        return new SocketEventRegistration{s, SOCKET_EVENT_READ, cb, &set, user};
    }
    SocketEventSet set;
    std::vector<std::pair<Socket*, int>> pairs;
};

// Set by each test before it polls; record appends "user:fired" to it.
std::vector<std::string>* g_order;

void record(SocketEventRegistration* r, uint32_t fired) {
    g_order->push_back(std::string(static_cast<const char*>(r->user)) + ":" + std::to_string(fired));
}

TEST_F(SocketEventSetTest, SixtyRegistrationsAtMostAndNoMessageForTheRefusal) {
    std::vector<SocketEventRegistration*> regs;
    for (int i = 0; i < SocketEventSet::k_capacity; ++i) {
        regs.push_back(make(record, nullptr));
        ASSERT_TRUE(set.add(regs.back()));
    }
    SocketEventRegistration* extra = make(record, nullptr);
    mark_log();
    // Adding past k_capacity fails and writes nothing to the log. Removing an unregistered entry,
    // in contrast, logs a warning.
    EXPECT_FALSE(set.add(extra));
    EXPECT_EQ(new_log(), "");
    delete extra;
    for (SocketEventRegistration* r : regs) set.release(r);
    EXPECT_EQ(set.count(), 0);
    SocketEventRegistration unknown;
    set.remove(&unknown, true);
    EXPECT_NE(new_log().find("Tried to unregister unknown network event"), std::string::npos);
}

TEST_F(SocketEventSetTest, EverySignalledSocketFiresInTheSamePollInOrder) {
    std::vector<std::string> order;
    g_order = &order;
    int pa = -1, pb = -1, pc = -1;
    SocketEventRegistration* a = make(record, const_cast<char*>("a"), &pa);
    SocketEventRegistration* b = make(record, const_cast<char*>("b"), &pb);
    SocketEventRegistration* c = make(record, const_cast<char*>("c"), &pc);
    // Nothing is written to pc, so c fires for writability alone, which gives "c:2".
    c->wanted = SOCKET_EVENT_READ | SOCKET_EVENT_WRITE;
    ASSERT_TRUE(set.add(a));
    ASSERT_TRUE(set.add(b));
    ASSERT_TRUE(set.add(c));
    // b is signalled before a, yet a fires first, so callbacks follow registration order and not
    // signal order.
    ASSERT_EQ(::write(pb, "x", 1), 1);
    ASSERT_EQ(::write(pa, "x", 1), 1);
    EXPECT_TRUE(set.poll(0));
    EXPECT_EQ(order, (std::vector<std::string>{"a:1", "b:1", "c:2"}));
    // A closed peer fires the read event.
    order.clear();
    char buf[4];
    // Both ends are drained so that only the closed peer can signal in the next poll.
    ASSERT_EQ(::read(a->socket->handle, buf, 4), 1);
    ASSERT_EQ(::read(b->socket->handle, buf, 4), 1);
    set.release(c);
    ::close(pa);
    // Marked -1 so that TearDown does not close the raw end a second time.
    for (auto& p : pairs)
        if (p.second == pa) p.second = -1;
    EXPECT_TRUE(set.poll(0));
    EXPECT_EQ(order, (std::vector<std::string>{"a:1"}));
    set.release(a);
    set.release(b);
}

struct ReleaseOther {
    SocketEventSet* set;
    SocketEventRegistration* other;
    int calls = 0;
};
ReleaseOther* g_release;

void release_other(SocketEventRegistration* r, uint32_t) {
    ++g_release->calls;
    // The second registration fired too; it must survive until the poll ends.
    if (r->user == g_release) g_release->set->release(g_release->other);
}

TEST_F(SocketEventSetTest, ReleasingAFiredRegistrationInsideACallbackWaitsForThePollToEnd) {
    ReleaseOther ctx{&set, nullptr};
    g_release = &ctx;
    int pa = -1, pb = -1;
    SocketEventRegistration* a = make(release_other, &ctx, &pa);
    SocketEventRegistration* b = make(release_other, nullptr, &pb);
    ctx.other = b;
    ASSERT_TRUE(set.add(a));
    ASSERT_TRUE(set.add(b));
    ASSERT_EQ(::write(pa, "x", 1), 1);
    ASSERT_EQ(::write(pb, "x", 1), 1);
    EXPECT_TRUE(set.poll(0));  // ASan reports a use after free if b went early
    EXPECT_EQ(ctx.calls, 2);
    EXPECT_EQ(set.count(), 1);
    set.release(a);
}

}  // namespace
}  // namespace me
