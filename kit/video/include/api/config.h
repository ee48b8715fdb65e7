// A container of optional settings keyed by their type: Set<T> stores one T,
// Get<T> returns it or a default-constructed T.
#ifndef KIT_API_CONFIG_H_
#define KIT_API_CONFIG_H_

#include <map>
#include <memory>
#include <typeindex>

namespace webrtc {

class Config {
 public:
  template <typename T>
  void Set(std::unique_ptr<T> value) {
    options_[std::type_index(typeid(T))] = std::make_unique<Holder<T>>(std::move(value));
  }

  template <typename T>
  const T& Get() const {
    auto it = options_.find(std::type_index(typeid(T)));
    if (it == options_.end()) {
      static const T kDefault{};
      return kDefault;
    }
    return *static_cast<const Holder<T>*>(it->second.get())->value;
  }

  template <typename T>
  bool Has() const {
    return options_.count(std::type_index(typeid(T))) != 0;
  }

 private:
  struct BaseHolder {
    virtual ~BaseHolder() = default;
  };
  template <typename T>
  struct Holder : BaseHolder {
    explicit Holder(std::unique_ptr<T> v) : value(std::move(v)) {}
    std::unique_ptr<T> value;
  };

  std::map<std::type_index, std::unique_ptr<BaseHolder>> options_;
};

}  // namespace webrtc

#endif  // KIT_API_CONFIG_H_
