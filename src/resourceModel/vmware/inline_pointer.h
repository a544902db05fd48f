// A record embedded by pointer whose fields sit at the level of the
// enclosing record, the way an embedded *T behaves in the platform's JSON:
// an absent pointee writes nothing, and reading any of its keys creates it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "json/record.h"

namespace vmwp::resourceModel::vmware {

template <class T, class M>
class InlinePointerField final : public json::FieldBase<T> {
 public:
  explicit InlinePointerField(std::shared_ptr<M> T::*member)
      : json::FieldBase<T>(std::string(), json::kInline), member_(member) {}

  void Write(json::Writer&, const T&) const override {}
  runtime::Error Read(const json::Value&, T&) const override { return {}; }

  void WriteInline(json::Writer& w, const T& obj) const override {
    if (const auto& p = obj.*member_) M::JsonRecord().WriteMembers(w, *p);
  }

  bool ReadInline(std::string_view key, const json::Value& v, T& obj, bool exact,
                  runtime::Error* err) const override {
    auto& p = obj.*member_;
    if (p) return M::JsonRecord().ReadMember(key, v, *p, exact, err);
    // Only a key that belongs to the pointee brings it into being.
    M fresh{};
    if (!M::JsonRecord().ReadMember(key, v, fresh, exact, err)) return false;
    p = std::make_shared<M>(std::move(fresh));
    return true;
  }

 private:
  std::shared_ptr<M> T::*member_;
};

template <class T, class M>
std::unique_ptr<json::FieldBase<T>> InlinePointer(std::shared_ptr<M> T::*member) {
  static_assert(json::IsRecord<M>, "only records can be inlined");
  return std::make_unique<InlinePointerField<T, M>>(member);
}

}  // namespace vmwp::resourceModel::vmware
