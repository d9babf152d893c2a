// The set-up and teardown calls a context makes into its neighbours, as the
// test build's recording stand-ins log them, in call order.
#pragma once

#include <mutex>
#include <vector>

struct GLContext;

struct NeighbourCall {
    const GLContext* context;
    const char* name;
};

struct NeighbourCallLog {
    std::mutex lock;
    std::vector<NeighbourCall> calls;
    void add(const GLContext* context, const char* name) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back({context, name});
    }
    // The names logged for one context, in order.
    std::vector<const char*> of(const GLContext* context) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<const char*> names;
        for (const NeighbourCall& c : calls)
            if (c.context == context) names.push_back(c.name);
        return names;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(lock);
        calls.clear();
    }
};

inline NeighbourCallLog& neighbourCalls() {
    static NeighbourCallLog log;
    return log;
}
