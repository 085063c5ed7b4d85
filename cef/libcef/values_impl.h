// CefValue, CefBinaryValue, CefDictionaryValue and CefListValue.
//
// As CEF's (libcef/common/values_impl.cc): a container's Set* of a container
// takes it over when nobody else holds it (the given object is invalidated)
// and copies it when it is held by another container; Get* of a child
// container answers the child held inside (so changes through it show in the
// parent); a child that is replaced or removed is invalidated. CefValue's
// SetDictionary/SetList/SetBinary keep the object given. The numeric getters
// answer 0 unless the stored type is the one asked for. Not thread-safe, as
// CEF's values are meant to be used from one thread at a time.
#ifndef CEF_LIBCEF_VALUES_IMPL_H_
#define CEF_LIBCEF_VALUES_IMPL_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "include/cef_values.h"

namespace cef_standin {

class CefBinaryValueImpl;
class CefDictionaryValueImpl;
class CefListValueImpl;

// One value: of a CefValue, a dictionary entry or a list slot.
struct ValueData {
  cef_value_type_t type = VTYPE_NULL;
  bool bool_value = false;
  int int_value = 0;
  double double_value = 0;
  std::u16string string_value;
  CefRefPtr<CefBinaryValueImpl> binary;
  CefRefPtr<CefDictionaryValueImpl> dictionary;
  CefRefPtr<CefListValueImpl> list;

  ValueData Copy(bool exclude_empty_children = false) const;
  bool Equals(const ValueData& other) const;
  bool IsEmptyContainer() const;
  // Marks child containers as held by a parent.
  void SetOwned();
  void SetReadOnly(bool read_only);
  // Invalidates the child containers (they were replaced or removed).
  void Invalidate();
  // What a container stores for this value: a container nobody else holds is
  // taken over (the given object becomes invalid), one held elsewhere copied.
  ValueData TakeOrCopy() const;

  static ValueData FromValue(CefRefPtr<CefValue> value);
  static ValueData FromBinary(CefRefPtr<CefBinaryValue> value);
  static ValueData FromDictionary(CefRefPtr<CefDictionaryValue> value);
  static ValueData FromList(CefRefPtr<CefListValue> value);
};

class CefValueImpl : public CefValue {
 public:
  CefValueImpl() = default;
  explicit CefValueImpl(ValueData data) : data_(std::move(data)) {}

  const ValueData& data() const { return data_; }
  // After a container stored this value: refers to what it stored.
  void ReferTo(ValueData stored) { data_ = std::move(stored); }

  // CefValue methods:
  bool IsValid() override;
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return false; }
  bool IsSame(CefRefPtr<CefValue> that) override;
  bool IsEqual(CefRefPtr<CefValue> that) override;
  CefRefPtr<CefValue> Copy() override;
  CefValueType GetType() override { return data_.type; }
  bool GetBool() override;
  int GetInt() override;
  double GetDouble() override;
  CefString GetString() override;
  CefRefPtr<CefBinaryValue> GetBinary() override;
  CefRefPtr<CefDictionaryValue> GetDictionary() override;
  CefRefPtr<CefListValue> GetList() override;
  bool SetNull() override;
  bool SetBool(bool value) override;
  bool SetInt(int value) override;
  bool SetDouble(double value) override;
  bool SetString(const CefString& value) override;
  bool SetBinary(CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(CefRefPtr<CefListValue> value) override;

 private:
  ValueData data_;  // Starts as VTYPE_NULL, as CefValue::Create's value.

  IMPLEMENT_REFCOUNTING(CefValueImpl);
};

class CefBinaryValueImpl : public CefBinaryValue {
 public:
  explicit CefBinaryValueImpl(std::vector<uint8_t> bytes)
      : bytes_(std::move(bytes)) {}

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void set_owned(bool owned) { owned_ = owned; }
  bool owned() const { return owned_; }
  // Hands the bytes to a new object and becomes invalid.
  CefRefPtr<CefBinaryValueImpl> Detach();
  void Invalidate();

  // CefBinaryValue methods:
  bool IsValid() override { return valid_; }
  bool IsOwned() override { return owned_; }
  bool IsSame(CefRefPtr<CefBinaryValue> that) override;
  bool IsEqual(CefRefPtr<CefBinaryValue> that) override;
  CefRefPtr<CefBinaryValue> Copy() override;
  const void* GetRawData() override;
  size_t GetSize() override { return bytes_.size(); }
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) override;

 private:
  std::vector<uint8_t> bytes_;
  bool owned_ = false;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(CefBinaryValueImpl);
};

class CefDictionaryValueImpl : public CefDictionaryValue {
 public:
  using Map = std::map<std::u16string, ValueData>;

  CefDictionaryValueImpl() = default;

  const Map& map() const { return map_; }
  CefRefPtr<CefDictionaryValueImpl> CopyImpl(bool exclude_empty_children) const;
  void set_owned(bool owned) { owned_ = owned; }
  bool owned() const { return owned_; }
  void SetReadOnlyDeep(bool read_only);
  // Direct insertion for the JSON reader and the engine.
  void Put(const std::u16string& key, ValueData value);
  // Hands the entries to a new object and becomes invalid.
  CefRefPtr<CefDictionaryValueImpl> Detach();
  // Becomes invalid with every child.
  void Invalidate();

  // CefDictionaryValue methods:
  bool IsValid() override { return valid_; }
  bool IsOwned() override { return owned_; }
  bool IsReadOnly() override { return read_only_; }
  bool IsSame(CefRefPtr<CefDictionaryValue> that) override;
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) override;
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override;
  size_t GetSize() override { return map_.size(); }
  bool Clear() override;
  bool HasKey(const CefString& key) override;
  bool GetKeys(KeyList& keys) override;
  bool Remove(const CefString& key) override;
  CefValueType GetType(const CefString& key) override;
  CefRefPtr<CefValue> GetValue(const CefString& key) override;
  bool GetBool(const CefString& key) override;
  int GetInt(const CefString& key) override;
  double GetDouble(const CefString& key) override;
  CefString GetString(const CefString& key) override;
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override;
  CefRefPtr<CefListValue> GetList(const CefString& key) override;
  bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override;
  bool SetNull(const CefString& key) override;
  bool SetBool(const CefString& key, bool value) override;
  bool SetInt(const CefString& key, int value) override;
  bool SetDouble(const CefString& key, double value) override;
  bool SetString(const CefString& key, const CefString& value) override;
  bool SetBinary(const CefString& key,
                 CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(const CefString& key,
                     CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value) override;

 private:
  const ValueData* Find(const CefString& key) const;
  bool Set(const CefString& key, ValueData value);

  Map map_;
  bool owned_ = false;
  bool read_only_ = false;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(CefDictionaryValueImpl);
};

class CefListValueImpl : public CefListValue {
 public:
  CefListValueImpl() = default;

  const std::vector<ValueData>& items() const { return items_; }
  CefRefPtr<CefListValueImpl> CopyImpl(bool exclude_empty_children) const;
  void set_owned(bool owned) { owned_ = owned; }
  bool owned() const { return owned_; }
  void SetReadOnlyDeep(bool read_only);
  void Append(ValueData value);
  // Hands the items to a new object and becomes invalid.
  CefRefPtr<CefListValueImpl> Detach();
  // Becomes invalid with every child.
  void Invalidate();

  // CefListValue methods:
  bool IsValid() override { return valid_; }
  bool IsOwned() override { return owned_; }
  bool IsReadOnly() override { return read_only_; }
  bool IsSame(CefRefPtr<CefListValue> that) override;
  bool IsEqual(CefRefPtr<CefListValue> that) override;
  CefRefPtr<CefListValue> Copy() override;
  bool SetSize(size_t size) override;
  size_t GetSize() override { return items_.size(); }
  bool Clear() override;
  bool Remove(size_t index) override;
  CefValueType GetType(size_t index) override;
  CefRefPtr<CefValue> GetValue(size_t index) override;
  bool GetBool(size_t index) override;
  int GetInt(size_t index) override;
  double GetDouble(size_t index) override;
  CefString GetString(size_t index) override;
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) override;
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) override;
  CefRefPtr<CefListValue> GetList(size_t index) override;
  bool SetValue(size_t index, CefRefPtr<CefValue> value) override;
  bool SetNull(size_t index) override;
  bool SetBool(size_t index, bool value) override;
  bool SetInt(size_t index, int value) override;
  bool SetDouble(size_t index, double value) override;
  bool SetString(size_t index, const CefString& value) override;
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(size_t index,
                     CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override;

 private:
  const ValueData* At(size_t index) const;
  bool Set(size_t index, ValueData value);

  std::vector<ValueData> items_;
  bool owned_ = false;
  bool read_only_ = false;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(CefListValueImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_VALUES_IMPL_H_
