/*
 * Implements CEF's generic value, binary, dictionary and list types over ValueData, a record with
 * a type tag that holds either a simple value or a reference to a container. A container's setters
 * build such a record, pass it through one check of validity and read-only state, and store it
 * marked as owned. Putting in a container that has no owner moves its contents and invalidates the
 * caller's object, while one already owned is copied, so each stored child has a single parent.
 * Replacing or removing an entry invalidates the child, so handles still held elsewhere notice.
 * Getters hand out the stored child itself, not a copy.
 */
#include "libcef/values_impl.h"

#include <cstring>

namespace cef_standin {
namespace {

ValueData Simple(cef_value_type_t type) {
  ValueData data;
  data.type = type;
  return data;
}

// The getters answer a value only of the type asked for, as CEF's do.
bool AsBool(const ValueData* d) {
  return d && d->type == VTYPE_BOOL && d->bool_value;
}
// There is no conversion between number types: an entry stored with SetInt(3) gives 0 from
// GetDouble. A missing entry arrives as null and gives the same default.
int AsInt(const ValueData* d) {
  return d && d->type == VTYPE_INT ? d->int_value : 0;
}
double AsDouble(const ValueData* d) {
  return d && d->type == VTYPE_DOUBLE ? d->double_value : 0;
}
CefString AsString(const ValueData* d) {
  return d && d->type == VTYPE_STRING ? CefString(d->string_value)
                                      : CefString();
}
// Null for a missing entry, unlike an entry that holds VTYPE_NULL, which gives a value object of
// that type.
CefRefPtr<CefValue> AsValue(const ValueData* d) {
  if (!d)
    return nullptr;
  // Containers stay shared with the parent; simple values are copies.
  ValueData view = *d;
  return new CefValueImpl(std::move(view));
}

ValueData MakeBool(bool v) {
  ValueData d = Simple(VTYPE_BOOL);
  d.bool_value = v;
  return d;
}
ValueData MakeInt(int v) {
  ValueData d = Simple(VTYPE_INT);
  d.int_value = v;
  return d;
}
ValueData MakeDouble(double v) {
  ValueData d = Simple(VTYPE_DOUBLE);
  d.double_value = v;
  return d;
}
ValueData MakeString(const CefString& v) {
  ValueData d = Simple(VTYPE_STRING);
  d.string_value = v.ToString16();
  return d;
}

}  // namespace

// --- ValueData ----------------------------------------------------------------

ValueData ValueData::Copy(bool exclude_empty_children) const {
  // Copies the simple fields and, for now, the container references; each reference that is set is
  // then replaced by a deep copy, so the result shares no container with the source.
  ValueData copy = *this;
  if (binary)
    copy.binary = new CefBinaryValueImpl(binary->bytes());
  if (dictionary)
    copy.dictionary = dictionary->CopyImpl(exclude_empty_children);
  if (list)
    copy.list = list->CopyImpl(exclude_empty_children);
  return copy;
}

// Types must match before contents are compared, so int 1 and double 1.0 differ. The container
// pointers are used unchecked because the From functions turn a null container into VTYPE_NULL.
// Types without contents, such as null, are equal by type alone.
bool ValueData::Equals(const ValueData& other) const {
  if (type != other.type)
    return false;
  switch (type) {
    case VTYPE_BOOL:
      return bool_value == other.bool_value;
    case VTYPE_INT:
      return int_value == other.int_value;
    case VTYPE_DOUBLE:
      return double_value == other.double_value;
    case VTYPE_STRING:
      return string_value == other.string_value;
    case VTYPE_BINARY:
      return binary->bytes() == other.binary->bytes();
    case VTYPE_DICTIONARY:
      return dictionary->IsEqual(other.dictionary.get());
    case VTYPE_LIST:
      return list->IsEqual(other.list.get());
    default:
      return true;
  }
}

// Only dictionaries and lists count; an empty string or binary is kept when empty children are
// excluded.
bool ValueData::IsEmptyContainer() const {
  return (type == VTYPE_DICTIONARY && dictionary->map().empty()) ||
         (type == VTYPE_LIST && list->items().empty());
}

// Marks the container as belonging to a parent, which makes a later TakeOrCopy copy it instead of
// emptying it.
void ValueData::SetOwned() {
  if (binary)
    binary->set_owned(true);
  if (dictionary)
    dictionary->set_owned(true);
  if (list)
    list->set_owned(true);
}

// Passes the flag down through nested dictionaries and lists; binaries are left alone.
void ValueData::SetReadOnly(bool read_only) {
  if (dictionary)
    dictionary->SetReadOnlyDeep(read_only);
  if (list)
    list->SetReadOnlyDeep(read_only);
}

// Reaches nested containers too, since a dictionary or list invalidates its own children. Simple
// values have nothing to invalidate.
void ValueData::Invalidate() {
  if (binary)
    binary->Invalidate();
  if (dictionary)
    dictionary->Invalidate();
  if (list)
    list->Invalidate();
}

// Decides how a container enters a new parent. One without an owner is detached: its contents move
// to a new object and the caller's handle becomes invalid. One with an owner is deep-copied, so
// the first parent keeps its child: storing p's child "x" again under "y" leaves two independent
// entries. Although const, it can empty the object it refers to.
ValueData ValueData::TakeOrCopy() const {
  ValueData stored = *this;
  if (binary)
    stored.binary = binary->owned() ? new CefBinaryValueImpl(binary->bytes())
                                    : binary->Detach();
  if (dictionary)
    stored.dictionary =
        dictionary->owned() ? dictionary->CopyImpl(false) : dictionary->Detach();
  if (list)
    stored.list = list->owned() ? list->CopyImpl(false) : list->Detach();
  return stored;
}

// Takes or copies at once, so calling it can already invalidate the container inside the value.
// FromBinary, FromDictionary and FromList only wrap the reference and leave that step to their
// callers.
ValueData ValueData::FromValue(CefRefPtr<CefValue> value) {
  if (!value)
    return Simple(VTYPE_NULL);
  return static_cast<CefValueImpl*>(value.get())->data().TakeOrCopy();
}

ValueData ValueData::FromBinary(CefRefPtr<CefBinaryValue> value) {
  if (!value)
    return Simple(VTYPE_NULL);
  ValueData d = Simple(VTYPE_BINARY);
  d.binary = static_cast<CefBinaryValueImpl*>(value.get());
  return d;
}

ValueData ValueData::FromDictionary(CefRefPtr<CefDictionaryValue> value) {
  if (!value)
    return Simple(VTYPE_NULL);
  ValueData d = Simple(VTYPE_DICTIONARY);
  d.dictionary = static_cast<CefDictionaryValueImpl*>(value.get());
  return d;
}

ValueData ValueData::FromList(CefRefPtr<CefListValue> value) {
  if (!value)
    return Simple(VTYPE_NULL);
  ValueData d = Simple(VTYPE_LIST);
  d.list = static_cast<CefListValueImpl*>(value.get());
  return d;
}

// --- CefValueImpl -------------------------------------------------------------

bool CefValueImpl::IsValid() {
  // The value has no flag of its own: it becomes invalid when the container it refers to is
  // detached, removed or replaced in its parent. Simple values stay valid.
  if (data_.binary)
    return data_.binary->IsValid();
  if (data_.dictionary)
    return data_.dictionary->IsValid();
  if (data_.list)
    return data_.list->IsValid();
  return true;
}

// Two value objects are the same if they refer to one container. Simple values have no shared
// identity, so two separate objects both holding 3 are equal but not the same.
bool CefValueImpl::IsSame(CefRefPtr<CefValue> that) {
  if (!that)
    return false;
  if (that.get() == this)
    return true;
  const ValueData& other = static_cast<CefValueImpl*>(that.get())->data_;
  return (data_.dictionary && data_.dictionary == other.dictionary) ||
         (data_.list && data_.list == other.list) ||
         (data_.binary && data_.binary == other.binary);
}

bool CefValueImpl::IsEqual(CefRefPtr<CefValue> that) {
  return that && data_.Equals(static_cast<CefValueImpl*>(that.get())->data_);
}

CefRefPtr<CefValue> CefValueImpl::Copy() {
  return new CefValueImpl(data_.Copy());
}

bool CefValueImpl::GetBool() { return AsBool(&data_); }
int CefValueImpl::GetInt() { return AsInt(&data_); }
double CefValueImpl::GetDouble() { return AsDouble(&data_); }
CefString CefValueImpl::GetString() { return AsString(&data_); }
// No type check is needed here or in the other container getters: the pointer is null unless that
// type is held, because each setter replaces the whole record.
CefRefPtr<CefBinaryValue> CefValueImpl::GetBinary() { return data_.binary; }
CefRefPtr<CefDictionaryValue> CefValueImpl::GetDictionary() {
  return data_.dictionary;
}
CefRefPtr<CefListValue> CefValueImpl::GetList() { return data_.list; }

// Like the setters below, this only drops the reference to an earlier container and does not
// invalidate it, since a parent may still hold it.
bool CefValueImpl::SetNull() {
  data_ = Simple(VTYPE_NULL);
  return true;
}
bool CefValueImpl::SetBool(bool value) {
  data_ = MakeBool(value);
  return true;
}
bool CefValueImpl::SetInt(int value) {
  data_ = MakeInt(value);
  return true;
}
bool CefValueImpl::SetDouble(double value) {
  data_ = MakeDouble(value);
  return true;
}
bool CefValueImpl::SetString(const CefString& value) {
  data_ = MakeString(value);
  return true;
}
// Null is refused and the old content stays. The object is shared with the caller, not taken;
// ownership is settled only when this value is put into a dictionary or list.
bool CefValueImpl::SetBinary(CefRefPtr<CefBinaryValue> value) {
  if (!value)
    return false;
  data_ = ValueData::FromBinary(value);
  return true;
}
bool CefValueImpl::SetDictionary(CefRefPtr<CefDictionaryValue> value) {
  if (!value)
    return false;
  data_ = ValueData::FromDictionary(value);
  return true;
}
bool CefValueImpl::SetList(CefRefPtr<CefListValue> value) {
  if (!value)
    return false;
  data_ = ValueData::FromList(value);
  return true;
}

// --- CefBinaryValueImpl -------------------------------------------------------

CefRefPtr<CefBinaryValueImpl> CefBinaryValueImpl::Detach() {
  // Moves the bytes without copying them into a new object that the new parent will hold; this one
  // is then empty and invalid.
  CefRefPtr<CefBinaryValueImpl> taken = new CefBinaryValueImpl(std::move(bytes_));
  Invalidate();
  return taken;
}

void CefBinaryValueImpl::Invalidate() {
  valid_ = false;
  bytes_.clear();
}

bool CefBinaryValueImpl::IsSame(CefRefPtr<CefBinaryValue> that) {
  return that.get() == this;
}

bool CefBinaryValueImpl::IsEqual(CefRefPtr<CefBinaryValue> that) {
  return that && static_cast<CefBinaryValueImpl*>(that.get())->bytes_ == bytes_;
}

CefRefPtr<CefBinaryValue> CefBinaryValueImpl::Copy() {
  return new CefBinaryValueImpl(bytes_);
}

// The pointer refers to the internal storage and is good only until the bytes are detached or
// invalidated.
const void* CefBinaryValueImpl::GetRawData() {
  return bytes_.empty() ? nullptr : bytes_.data();
}

// Copies what remains after the offset, up to the buffer's size, and returns the count: 10 bytes
// at offset 8 into a 4-byte buffer give 2. Checking the offset first keeps the subtraction from
// wrapping around.
size_t CefBinaryValueImpl::GetData(void* buffer, size_t buffer_size,
                                   size_t data_offset) {
  if (!buffer || data_offset >= bytes_.size())
    return 0;
  size_t count = bytes_.size() - data_offset;
  if (count > buffer_size)
    count = buffer_size;
  std::memcpy(buffer, bytes_.data() + data_offset, count);
  return count;
}

// --- CefDictionaryValueImpl ---------------------------------------------------

CefRefPtr<CefDictionaryValueImpl> CefDictionaryValueImpl::CopyImpl(
    bool exclude_empty_children) const {
  // The copy starts with its own flags, so a copy of a read-only dictionary does not inherit that
  // state.
  CefRefPtr<CefDictionaryValueImpl> copy = new CefDictionaryValueImpl();
  for (const auto& [key, value] : map_) {
    // Emptiness is judged on the source child before it is copied, so {"a": {"b": {}}} becomes
    // {"a": {}}: "b" is dropped, but "a" was not empty when tested.
    if (exclude_empty_children && value.IsEmptyContainer())
      continue;
    copy->Put(key, value.Copy(exclude_empty_children));
  }
  return copy;
}

void CefDictionaryValueImpl::SetReadOnlyDeep(bool read_only) {
  read_only_ = read_only;
  for (auto& [key, value] : map_)
    value.SetReadOnly(read_only);
}

// Stores without checking valid_ or read_only_; callers outside the copying code go through Set
// for that.
void CefDictionaryValueImpl::Put(const std::u16string& key, ValueData value) {
  value.SetOwned();
  auto it = map_.find(key);
  if (it != map_.end()) {
    // Must come before the assignment, which would only drop this dictionary's reference and leave
    // handles to the old child looking valid.
    it->second.Invalidate();
    it->second = std::move(value);
  } else {
    map_.emplace(key, std::move(value));
  }
}

// The children move as they are, so handles to nested containers stay valid; only this object
// becomes invalid. The read-only state goes along with the contents.
CefRefPtr<CefDictionaryValueImpl> CefDictionaryValueImpl::Detach() {
  CefRefPtr<CefDictionaryValueImpl> taken = new CefDictionaryValueImpl();
  taken->map_ = std::move(map_);
  taken->read_only_ = read_only_;
  // A moved-from map is in an unspecified state, so it is emptied explicitly; getters on the
  // invalid object then find nothing.
  map_.clear();
  valid_ = false;
  return taken;
}

// Unlike Detach, this ends the children as well, because the contents go nowhere.
void CefDictionaryValueImpl::Invalidate() {
  for (auto& [key, value] : map_)
    value.Invalidate();
  map_.clear();
  valid_ = false;
}

bool CefDictionaryValueImpl::IsSame(CefRefPtr<CefDictionaryValue> that) {
  return that.get() == this;
}

bool CefDictionaryValueImpl::IsEqual(CefRefPtr<CefDictionaryValue> that) {
  if (!that)
    return false;
  const Map& other = static_cast<CefDictionaryValueImpl*>(that.get())->map_;
  // With equal sizes, finding each of this map's keys in the other is enough; no second pass in
  // the other direction is needed. Validity and read-only state do not take part.
  if (other.size() != map_.size())
    return false;
  for (const auto& [key, value] : map_) {
    auto it = other.find(key);
    if (it == other.end() || !value.Equals(it->second))
      return false;
  }
  return true;
}

CefRefPtr<CefDictionaryValue> CefDictionaryValueImpl::Copy(
    bool exclude_empty_children) {
  return CopyImpl(exclude_empty_children);
}

// Invalidates the children but leaves the dictionary itself valid and ready for new entries.
bool CefDictionaryValueImpl::Clear() {
  if (!valid_ || read_only_)
    return false;
  for (auto& [key, value] : map_)
    value.Invalidate();
  map_.clear();
  return true;
}

bool CefDictionaryValueImpl::HasKey(const CefString& key) {
  return Find(key) != nullptr;
}

// Appends to keys without clearing it, and answers true even when there are none.
bool CefDictionaryValueImpl::GetKeys(KeyList& keys) {
  for (const auto& [key, value] : map_)
    keys.push_back(key);
  return true;
}

// A missing key gives false, as does an invalid or read-only dictionary.
bool CefDictionaryValueImpl::Remove(const CefString& key) {
  if (!valid_ || read_only_)
    return false;
  auto it = map_.find(key.ToString16());
  if (it == map_.end())
    return false;
  it->second.Invalidate();
  map_.erase(it);
  return true;
}

// The pointer leads into the map and must not be kept across a change to that entry. There is no
// validity check: an invalidated dictionary is empty, so lookups fail by themselves.
const ValueData* CefDictionaryValueImpl::Find(const CefString& key) const {
  auto it = map_.find(key.ToString16());
  return it == map_.end() ? nullptr : &it->second;
}

// The common gate for the typed setters: an invalid or read-only dictionary refuses the write and
// stays unchanged.
bool CefDictionaryValueImpl::Set(const CefString& key, ValueData value) {
  if (!valid_ || read_only_)
    return false;
  Put(key.ToString16(), std::move(value));
  return true;
}

// VTYPE_INVALID means there is no such key, while a stored null answers VTYPE_NULL.
CefValueType CefDictionaryValueImpl::GetType(const CefString& key) {
  const ValueData* d = Find(key);
  return d ? d->type : VTYPE_INVALID;
}
CefRefPtr<CefValue> CefDictionaryValueImpl::GetValue(const CefString& key) {
  return AsValue(Find(key));
}
bool CefDictionaryValueImpl::GetBool(const CefString& key) {
  return AsBool(Find(key));
}
int CefDictionaryValueImpl::GetInt(const CefString& key) {
  return AsInt(Find(key));
}
double CefDictionaryValueImpl::GetDouble(const CefString& key) {
  return AsDouble(Find(key));
}
CefString CefDictionaryValueImpl::GetString(const CefString& key) {
  return AsString(Find(key));
}
// Null for a missing key and also for an entry of another type. The object returned is the stored
// child, so it becomes invalid when the entry is replaced or removed; the two getters below work
// alike.
CefRefPtr<CefBinaryValue> CefDictionaryValueImpl::GetBinary(
    const CefString& key) {
  const ValueData* d = Find(key);
  return d ? d->binary : nullptr;
}
CefRefPtr<CefDictionaryValue> CefDictionaryValueImpl::GetDictionary(
    const CefString& key) {
  const ValueData* d = Find(key);
  return d ? d->dictionary : nullptr;
}
CefRefPtr<CefListValue> CefDictionaryValueImpl::GetList(const CefString& key) {
  const ValueData* d = Find(key);
  return d ? d->list : nullptr;
}

bool CefDictionaryValueImpl::SetValue(const CefString& key,
                                      CefRefPtr<CefValue> value) {
  // Checked here and not left to Set, because FromValue may empty the caller's container; a
  // refusal after that would lose its contents.
  if (!value || !valid_ || read_only_)
    return false;
  const ValueData stored = ValueData::FromValue(value);
  Set(key, stored);
  // The value now refers to what this dictionary holds.
  static_cast<CefValueImpl*>(value.get())->ReferTo(stored);
  return true;
}
bool CefDictionaryValueImpl::SetNull(const CefString& key) {
  return Set(key, Simple(VTYPE_NULL));
}
bool CefDictionaryValueImpl::SetBool(const CefString& key, bool value) {
  return Set(key, MakeBool(value));
}
bool CefDictionaryValueImpl::SetInt(const CefString& key, int value) {
  return Set(key, MakeInt(value));
}
bool CefDictionaryValueImpl::SetDouble(const CefString& key, double value) {
  return Set(key, MakeDouble(value));
}
bool CefDictionaryValueImpl::SetString(const CefString& key,
                                       const CefString& value) {
  return Set(key, MakeString(value));
}
bool CefDictionaryValueImpl::SetBinary(const CefString& key,
                                       CefRefPtr<CefBinaryValue> value) {
  // The order of the conditions matters: TakeOrCopy can invalidate the caller's object, so it runs
  // only once the write is known to be allowed. The dictionary and list setters below depend on
  // the same order.
  return value && valid_ && !read_only_ &&
         Set(key, ValueData::FromBinary(value).TakeOrCopy());
}
bool CefDictionaryValueImpl::SetDictionary(
    const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  return value && valid_ && !read_only_ &&
         Set(key, ValueData::FromDictionary(value).TakeOrCopy());
}
bool CefDictionaryValueImpl::SetList(const CefString& key,
                                     CefRefPtr<CefListValue> value) {
  return value && valid_ && !read_only_ &&
         Set(key, ValueData::FromList(value).TakeOrCopy());
}

// --- CefListValueImpl ---------------------------------------------------------

CefRefPtr<CefListValueImpl> CefListValueImpl::CopyImpl(
    bool exclude_empty_children) const {
  CefRefPtr<CefListValueImpl> copy = new CefListValueImpl();
  for (const auto& value : items_) {
    // As with dictionaries, the test looks at the source item. Dropping an item moves the later
    // ones down, so indexes in the copy can differ from the source.
    if (exclude_empty_children && value.IsEmptyContainer())
      continue;
    copy->Append(value.Copy(exclude_empty_children));
  }
  return copy;
}

void CefListValueImpl::SetReadOnlyDeep(bool read_only) {
  read_only_ = read_only;
  for (auto& value : items_)
    value.SetReadOnly(read_only);
}

// Adds without checking valid_ or read_only_; it serves CopyImpl, whose target is a new list.
void CefListValueImpl::Append(ValueData value) {
  value.SetOwned();
  items_.push_back(std::move(value));
}

// Items keep their order and stay valid; only this list object is emptied and marked invalid.
CefRefPtr<CefListValueImpl> CefListValueImpl::Detach() {
  CefRefPtr<CefListValueImpl> taken = new CefListValueImpl();
  taken->items_ = std::move(items_);
  taken->read_only_ = read_only_;
  items_.clear();
  valid_ = false;
  return taken;
}

void CefListValueImpl::Invalidate() {
  for (auto& value : items_)
    value.Invalidate();
  items_.clear();
  valid_ = false;
}

bool CefListValueImpl::IsSame(CefRefPtr<CefListValue> that) {
  return that.get() == this;
}

// Order counts: items are compared index by index, so [1, 2] and [2, 1] differ.
bool CefListValueImpl::IsEqual(CefRefPtr<CefListValue> that) {
  if (!that)
    return false;
  const auto& other = static_cast<CefListValueImpl*>(that.get())->items_;
  if (other.size() != items_.size())
    return false;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].Equals(other[i]))
      return false;
  }
  return true;
}

// Keeps empty containers, since lists offer no option to exclude them here.
CefRefPtr<CefListValue> CefListValueImpl::Copy() {
  return CopyImpl(false);
}

bool CefListValueImpl::SetSize(size_t size) {
  if (!valid_ || read_only_)
    return false;
  // Runs only when shrinking: going from 5 items to 2 invalidates items 2, 3 and 4 before resize
  // drops them. Going from 2 to 5 skips the loop and adds three nulls.
  for (size_t i = size; i < items_.size(); ++i)
    items_[i].Invalidate();
  items_.resize(size, Simple(VTYPE_NULL));
  return true;
}

bool CefListValueImpl::Clear() {
  if (!valid_ || read_only_)
    return false;
  for (auto& value : items_)
    value.Invalidate();
  items_.clear();
  return true;
}

bool CefListValueImpl::Remove(size_t index) {
  if (!valid_ || read_only_ || index >= items_.size())
    return false;
  // Invalidated while it can still be reached; the erase then moves later items down, so item 3
  // becomes item 2 after Remove(2).
  items_[index].Invalidate();
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

// The pointer is good only until the list changes, since growing or erasing can move the items.
const ValueData* CefListValueImpl::At(size_t index) const {
  return index < items_.size() ? &items_[index] : nullptr;
}

bool CefListValueImpl::Set(size_t index, ValueData value) {
  if (!valid_ || read_only_)
    return false;
  // Writing past the end pads with nulls: index 4 in a two-item list makes items 2 and 3 null and
  // the size 5.
  if (index >= items_.size())
    items_.resize(index + 1, Simple(VTYPE_NULL));
  value.SetOwned();
  // The old child goes invalid before being overwritten. Storing an item's own child back into its
  // slot works because TakeOrCopy has already copied that owned child.
  items_[index].Invalidate();
  items_[index] = std::move(value);
  return true;
}

// VTYPE_INVALID marks an index past the end; a padded item answers VTYPE_NULL.
CefValueType CefListValueImpl::GetType(size_t index) {
  const ValueData* d = At(index);
  return d ? d->type : VTYPE_INVALID;
}
CefRefPtr<CefValue> CefListValueImpl::GetValue(size_t index) {
  return AsValue(At(index));
}
bool CefListValueImpl::GetBool(size_t index) { return AsBool(At(index)); }
int CefListValueImpl::GetInt(size_t index) { return AsInt(At(index)); }
double CefListValueImpl::GetDouble(size_t index) { return AsDouble(At(index)); }
CefString CefListValueImpl::GetString(size_t index) {
  return AsString(At(index));
}
// As in the dictionary, null covers both a bad index and another type, and the result is the
// stored child itself.
CefRefPtr<CefBinaryValue> CefListValueImpl::GetBinary(size_t index) {
  const ValueData* d = At(index);
  return d ? d->binary : nullptr;
}
CefRefPtr<CefDictionaryValue> CefListValueImpl::GetDictionary(size_t index) {
  const ValueData* d = At(index);
  return d ? d->dictionary : nullptr;
}
CefRefPtr<CefListValue> CefListValueImpl::GetList(size_t index) {
  const ValueData* d = At(index);
  return d ? d->list : nullptr;
}

bool CefListValueImpl::SetValue(size_t index, CefRefPtr<CefValue> value) {
  // Refused before FromValue runs, so a failed call leaves the caller's container intact.
  if (!value || !valid_ || read_only_)
    return false;
  const ValueData stored = ValueData::FromValue(value);
  Set(index, stored);
  // The value now refers to what this list holds.
  static_cast<CefValueImpl*>(value.get())->ReferTo(stored);
  return true;
}
bool CefListValueImpl::SetNull(size_t index) {
  return Set(index, Simple(VTYPE_NULL));
}
bool CefListValueImpl::SetBool(size_t index, bool value) {
  return Set(index, MakeBool(value));
}
bool CefListValueImpl::SetInt(size_t index, int value) {
  return Set(index, MakeInt(value));
}
bool CefListValueImpl::SetDouble(size_t index, double value) {
  return Set(index, MakeDouble(value));
}
bool CefListValueImpl::SetString(size_t index, const CefString& value) {
  return Set(index, MakeString(value));
}
bool CefListValueImpl::SetBinary(size_t index,
                                 CefRefPtr<CefBinaryValue> value) {
  // TakeOrCopy comes last for the same reason as in the dictionary setters: a refused write must
  // not empty the caller's object.
  return value && valid_ && !read_only_ &&
         Set(index, ValueData::FromBinary(value).TakeOrCopy());
}
bool CefListValueImpl::SetDictionary(size_t index,
                                     CefRefPtr<CefDictionaryValue> value) {
  return value && valid_ && !read_only_ &&
         Set(index, ValueData::FromDictionary(value).TakeOrCopy());
}
bool CefListValueImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
  return value && valid_ && !read_only_ &&
         Set(index, ValueData::FromList(value).TakeOrCopy());
}

}  // namespace cef_standin

// static
CefRefPtr<CefValue> CefValue::Create() {
  return new cef_standin::CefValueImpl();
}

// static
CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data,
                                                 size_t data_size) {
  // Empty input gives null instead of an empty binary, so callers must check the result.
  if (!data || data_size == 0)
    return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied, so the caller may free or change its buffer afterwards.
  return new cef_standin::CefBinaryValueImpl(
      std::vector<uint8_t>(bytes, bytes + data_size));
}

// static
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
  return new cef_standin::CefDictionaryValueImpl();
}

// static
CefRefPtr<CefListValue> CefListValue::Create() {
  return new cef_standin::CefListValueImpl();
}
