// The IRQL of each thread and the kernel's spin locks. A thread below
// dispatch level that takes a spin lock first takes the port's lock, under
// which DPCs and the interrupt routine run: so a holder is never interrupted
// by a DPC that wants the same lock (that DPC waits for the port instead),
// and every holder takes the two locks in one order.
#include <thread>

#include "platform/videoport/port_state.h"

namespace platform::vport {
namespace {
thread_local KIRQL currentIrql = PASSIVE_LEVEL;

void Spin(KSPIN_LOCK* lock) {
    while (__atomic_exchange_n(lock, KSPIN_LOCK{1}, __ATOMIC_ACQUIRE)) std::this_thread::yield();
}
void Unspin(KSPIN_LOCK* lock) { __atomic_store_n(lock, KSPIN_LOCK{0}, __ATOMIC_RELEASE); }
}  // namespace

IrqlScope::IrqlScope(KIRQL irql) : old_(currentIrql) { currentIrql = irql; }
IrqlScope::~IrqlScope() { currentIrql = old_; }

}  // namespace platform::vport

using namespace platform::vport;

extern "C" KIRQL KeGetCurrentIrql() { return currentIrql; }

extern "C" void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    if (lock) Unspin(lock);
}

extern "C" void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* oldIrql) {
    const KIRQL old = currentIrql;
    if (oldIrql) *oldIrql = old;
    if (old < DISPATCH_LEVEL) State().lock.lock();
    currentIrql = old < DISPATCH_LEVEL ? DISPATCH_LEVEL : old;
    if (lock) Spin(lock);
}

extern "C" void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL oldIrql) {
    if (lock) Unspin(lock);
    const bool raised = currentIrql == DISPATCH_LEVEL && oldIrql < DISPATCH_LEVEL;
    currentIrql = oldIrql;
    if (raised) State().lock.unlock();
}

extern "C" void KeAcquireSpinLockAtDpcLevel(KSPIN_LOCK* lock) {
    if (lock) Spin(lock);
}

extern "C" void KeReleaseSpinLockFromDpcLevel(KSPIN_LOCK* lock) {
    if (lock) Unspin(lock);
}
