#pragma once
// A list of 32-bit integers that announces every change (waveform samples travel in it).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

class TIntegerList {
 public:
  using TEvento = std::function<void(TIntegerList*)>;

  int32_t Items(int indice) const { return items_.at(static_cast<size_t>(indice)); }
  int32_t operator[](int indice) const { return Items(indice); }
  int Count() const { return static_cast<int>(items_.size()); }

  int Add(int32_t valor) {
    items_.push_back(valor);
    Changed();
    return Count() - 1;
  }
  void Clear() {
    items_.clear();
    Changed();
  }
  // Copies another list's items, announcing the change once.
  void Assign(const TIntegerList& otra) {
    items_ = otra.items_;
    Changed();
  }
  void Changed() {
    if (onChange_) onChange_(this);
  }
  void OnChange(TEvento evento) { onChange_ = std::move(evento); }
  // The largest item, never less than 0.
  int32_t Max() const {
    int32_t m = 0;
    for (int32_t v : items_) m = std::max(m, v);
    return m;
  }
  const std::vector<int32_t>& Valores() const { return items_; }

 private:
  std::vector<int32_t> items_;
  TEvento onChange_;
};
