#include "platform/linux/hwdb.h"

#include <libudev.h>

#include <map>
#include <mutex>

namespace velnora::platform::linux_impl {
namespace {

std::string LookUp(const std::string& modalias) {
    udev* context = udev_new();
    if (!context) return {};
    std::string vendor, model;
    if (udev_hwdb* hwdb = udev_hwdb_new(context)) {
        udev_list_entry* entry = udev_hwdb_get_properties_list_entry(hwdb, modalias.c_str(), 0);
        for (; entry; entry = udev_list_entry_get_next(entry)) {
            const std::string key = udev_list_entry_get_name(entry);
            if (key == "ID_VENDOR_FROM_DATABASE") vendor = udev_list_entry_get_value(entry);
            if (key == "ID_MODEL_FROM_DATABASE") model = udev_list_entry_get_value(entry);
        }
        udev_hwdb_unref(hwdb);
    }
    udev_unref(context);
    if (vendor.empty()) return model;
    return model.empty() ? vendor : vendor + " " + model;
}

}  // namespace

// A device's name cannot change while the program runs, and each look-up
// opens the whole database (milliseconds): the analysis tab asks for the
// adapters' names every frame. Kept by modalias, for every thread.
std::string HardwareModel(const std::string& modalias) {
    if (modalias.empty()) return {};
    static std::mutex lock;
    static std::map<std::string, std::string> names;
    std::lock_guard guard(lock);
    const auto known = names.find(modalias);
    if (known != names.end()) return known->second;
    return names.emplace(modalias, LookUp(modalias)).first->second;
}

}  // namespace velnora::platform::linux_impl
