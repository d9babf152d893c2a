/*
 * Prints two views of the simulated machine: the configuration it was built from, and its
 * registry. The first only reads the machine and reports success. The second counts keys and
 * values under five roots, then follows the video device map from each adapter entry to its device
 * key. It fails through ctx.error when a key is missing or when the map and the configured
 * displays differ in number.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/registry/registry.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {
namespace {

const char* yesNo(bool b) { return b ? "yes" : "no"; }

std::string rectText(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

std::string versionText(const platform::MachineConfig& m) {
    platform::OsVersion v = platform::OsVersionOf(m.os);
    std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
    // Platform 2 is the NT line in Win32. Version 5.1.2600 with service pack 2 gives "5.1.2600,
    // Service Pack 2"; a service pack of 0 adds nothing.
    if (v.platformId == 2 && m.servicePack) s += ", Service Pack " + std::to_string(m.servicePack);
    return s;
}

// Each value here is named after a video device and holds the kernel path of that device's
// registry key.
constexpr char kVideoMap[] = "HARDWARE\\DEVICEMAP\\VIDEO";
constexpr char kVideoPrefix[] = "\\Device\\Video";

}  // namespace

bool PrintMachineStep(StepContext& ctx) {
    const platform::MachineConfig& m = platform::Machine();
    std::ostream& out = ctx.out;
    out << "  OS:             " << platform::OsClassName(m.os) << " (" << versionText(m) << ")\n"
        << "  Memory:         " << (m.physicalMemory >> 20) << " MB\n"
        << "  Processors:     " << m.processorCount << "\n"
        << "  Board:          " << m.board << "\n"
        << "  Computer:       " << m.computerName << "\n"
        << "  Administrator:  " << yesNo(m.userIsAdmin) << "\n"
        << "  Multi-monitor:  " << yesNo(m.multiMonitorApi) << "\n"
        << "  Displays:       " << m.displays.size() << "\n";
    for (const auto& d : m.displays) {
        out << "    " << d.deviceName << "  \"" << d.deviceString << "\"  " << rectText(d.rect) << "  "
            << d.bitsPerPixel << " bpp  " << d.frequency << " Hz" << (d.primary ? "  primary" : "")
            << (d.attached ? "" : "  detached") << "\n"
            << "      device key " << d.deviceKey << "\n";
    }
    return true;
}

bool PrintRegistryStep(StepContext& ctx) {
    static const HKEY kRoots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT,
                                  HKEY_CURRENT_CONFIG};
    std::ostream& out = ctx.out;
    platform::RegistryCounts total;
    for (HKEY root : kRoots) {
        platform::RegistryCounts c = platform::RegistryCount(root);
        total.keys += c.keys;
        total.values += c.values;
        out << "  " << platform::RegistryRootName(root) << ": " << c.keys << " keys, " << c.values << " values\n";
    }
    out << "  Total:          " << total.keys << " keys, " << total.values << " values\n";

    std::vector<std::string> names = platform::RegistryValueNames(HKEY_LOCAL_MACHINE, kVideoMap);
    // Sorting keeps the printed order, and which bad entry is reported first, independent of the
    // order the registry returns.
    std::sort(names.begin(), names.end());
    size_t adapters = 0;
    for (const auto& name : names) {
        // A match at position 0 means the name starts with the prefix. Other values under the map
        // are skipped and not counted as adapters.
        if (name.rfind(kVideoPrefix, 0) != 0) continue;
        ++adapters;
        auto key = platform::RegistryGetString(HKEY_LOCAL_MACHINE, kVideoMap, name);
        HKEY root;
        std::string path;
        // The order matters: the value must exist before it is dereferenced, and the split must
        // fill root and path before the key is looked up.
        if (!key || !platform::RegistrySplitKernelPath(*key, &root, &path) || !platform::RegistryKeyExists(root, path)) {
            ctx.error = name + " names a device key that does not exist";
            return false;
        }
        platform::RegistryCounts c = platform::RegistryCount(root, path);
        out << "  " << name << " -> " << *key << "\n"
            << "      " << c.values << " values, " << c.keys << " subkeys";
        if (auto desc = platform::RegistryGetString(root, path, "Device Description")) out << ", \"" << *desc << "\"";
        out << "\n";
    }
    // Detached displays are in this list too, so each of them also needs an entry in the map.
    if (adapters != platform::Machine().displays.size()) {
        ctx.error = "the video device map lists " + std::to_string(adapters) + " adapters for " +
                    std::to_string(platform::Machine().displays.size()) + " displays";
        return false;
    }
    return true;
}

}  // namespace hlxsim
