#pragma once
// Runs a clean-up when the scope ends, however it ends: in place of catch-and-rethrow.
#include <utility>

namespace fid::common {

template <typename F>
class [[nodiscard]] TAlSalir {
 public:
  explicit TAlSalir(F f) : f_(std::move(f)) {}
  ~TAlSalir() { f_(); }
  TAlSalir(const TAlSalir&) = delete;
  TAlSalir& operator=(const TAlSalir&) = delete;

 private:
  F f_;
};

}  // namespace fid::common
