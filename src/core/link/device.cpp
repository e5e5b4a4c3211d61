#include "link/device.h"

namespace rivulet {

std::vector<HidDeviceDescriptor> CompositeProvider::enumerate() {
    std::vector<HidDeviceDescriptor> all;
    for (auto* p : providers_) {
        auto some = p->enumerate();
        all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    return all;
}

bool CompositeProvider::handles(const std::string& path) const {
    for (auto* p : providers_)
        if (p->handles(path)) return true;
    return false;
}

std::unique_ptr<HidDevice> CompositeProvider::open(const std::string& path) {
    for (auto* p : providers_)
        if (p->handles(path)) return p->open(path);
    return nullptr;
}

}  // namespace rivulet
