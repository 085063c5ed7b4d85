#include "libcef/menu_model_impl.h"

namespace cef_standin {

// The pointer refers into the vector, so it must not be kept across an insert, a removal or Clear.
CefMenuModelImpl::Item* CefMenuModelImpl::At(size_t index) {
  return index < items_.size() ? &items_[index] : nullptr;
}

// Ids are not required to be unique; the first match in menu order wins. Separators keep the
// default id -1, so looking up -1 can find one.
CefMenuModelImpl::Item* CefMenuModelImpl::Find(int command_id) {
  for (auto& item : items_) {
    if (item.command_id == command_id)
      return &item;
  }
  return nullptr;
}

bool CefMenuModelImpl::Insert(size_t index, Item item) {
  // An index equal to the size is allowed and appends; anything larger is refused and leaves the
  // menu unchanged.
  if (index > items_.size())
    return false;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index),
                std::move(item));
  return true;
}

bool CefMenuModelImpl::Clear() {
  items_.clear();
  return true;
}

bool CefMenuModelImpl::AddSeparator() {
  // Passing the current size always satisfies Insert's bounds check, so the Add methods cannot
  // fail on position.
  return InsertSeparatorAt(items_.size());
}
bool CefMenuModelImpl::AddItem(int command_id, const CefString& label) {
  return InsertItemAt(items_.size(), command_id, label);
}
bool CefMenuModelImpl::AddCheckItem(int command_id, const CefString& label) {
  return InsertCheckItemAt(items_.size(), command_id, label);
}
bool CefMenuModelImpl::AddRadioItem(int command_id, const CefString& label,
                                    int group_id) {
  return InsertRadioItemAt(items_.size(), command_id, label, group_id);
}
CefRefPtr<CefMenuModel> CefMenuModelImpl::AddSubMenu(int command_id,
                                                     const CefString& label) {
  return InsertSubMenuAt(items_.size(), command_id, label);
}

bool CefMenuModelImpl::InsertSeparatorAt(size_t index) {
  // Only the type is set, so a separator has id -1 and an empty label.
  Item item;
  item.type = MENUITEMTYPE_SEPARATOR;
  return Insert(index, std::move(item));
}
bool CefMenuModelImpl::InsertItemAt(size_t index, int command_id,
                                    const CefString& label) {
  // The type is left at its default, MENUITEMTYPE_COMMAND.
  Item item;
  item.command_id = command_id;
  item.label = label;
  return Insert(index, std::move(item));
}
bool CefMenuModelImpl::InsertCheckItemAt(size_t index, int command_id,
                                         const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_CHECK;
  item.command_id = command_id;
  item.label = label;
  return Insert(index, std::move(item));
}
bool CefMenuModelImpl::InsertRadioItemAt(size_t index, int command_id,
                                         const CefString& label,
                                         int group_id) {
  Item item;
  item.type = MENUITEMTYPE_RADIO;
  item.command_id = command_id;
  item.label = label;
  // The group is only recorded; inserting or checking an item does not touch the others in its
  // group.
  item.group_id = group_id;
  return Insert(index, std::move(item));
}
CefRefPtr<CefMenuModel> CefMenuModelImpl::InsertSubMenuAt(
    size_t index, int command_id, const CefString& label) {
  Item item;
  item.type = MENUITEMTYPE_SUBMENU;
  item.command_id = command_id;
  item.label = label;
  item.submenu = new CefMenuModelImpl(true);
  // A second reference is taken before the item is moved away, because item.submenu can no longer
  // be relied on afterwards.
  CefRefPtr<CefMenuModel> submenu = item.submenu;
  // When the index is refused, the caller gets null and the new submenu is released with the last
  // local reference.
  return Insert(index, std::move(item)) ? submenu : nullptr;
}

bool CefMenuModelImpl::Remove(int command_id) {
  // Removes only the first item with this id; later duplicates stay and can be removed by further
  // calls.
  const int index = GetIndexOf(command_id);
  return index >= 0 && RemoveAt(static_cast<size_t>(index));
}
bool CefMenuModelImpl::RemoveAt(size_t index) {
  // Unlike Insert, an index equal to the size is refused, as there is no item there to erase.
  if (index >= items_.size())
    return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}
int CefMenuModelImpl::GetIndexOf(int command_id) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].command_id == command_id)
      return static_cast<int>(i);
  }
  return -1;
}
int CefMenuModelImpl::GetCommandIdAt(size_t index) {
  Item* item = At(index);
  // -1 is also the id of separators, so it does not prove that the index was out of range.
  return item ? item->command_id : -1;
}
bool CefMenuModelImpl::SetCommandIdAt(size_t index, int command_id) {
  Item* item = At(index);
  // The comma expression assigns and then yields true, so the result says whether an item was
  // found, not what was stored. Without it, setting an id of 0 would report failure; the boolean
  // setters below need it for storing false.
  return item && (item->command_id = command_id, true);
}
CefString CefMenuModelImpl::GetLabel(int command_id) {
  Item* item = Find(command_id);
  // An empty result means either an unknown id or an item without a label.
  return item ? item->label : CefString();
}
CefString CefMenuModelImpl::GetLabelAt(size_t index) {
  Item* item = At(index);
  return item ? item->label : CefString();
}
bool CefMenuModelImpl::SetLabel(int command_id, const CefString& label) {
  Item* item = Find(command_id);
  return item && (item->label = label, true);
}
bool CefMenuModelImpl::SetLabelAt(size_t index, const CefString& label) {
  Item* item = At(index);
  return item && (item->label = label, true);
}
CefMenuModel::MenuItemType CefMenuModelImpl::GetType(int command_id) {
  Item* item = Find(command_id);
  return item ? item->type : MENUITEMTYPE_NONE;
}
CefMenuModel::MenuItemType CefMenuModelImpl::GetTypeAt(size_t index) {
  Item* item = At(index);
  return item ? item->type : MENUITEMTYPE_NONE;
}
int CefMenuModelImpl::GetGroupId(int command_id) {
  Item* item = Find(command_id);
  // -1 stands both for a missing item and for one that was never given a group.
  return item ? item->group_id : -1;
}
int CefMenuModelImpl::GetGroupIdAt(size_t index) {
  Item* item = At(index);
  return item ? item->group_id : -1;
}
bool CefMenuModelImpl::SetGroupId(int command_id, int group_id) {
  Item* item = Find(command_id);
  return item && (item->group_id = group_id, true);
}
bool CefMenuModelImpl::SetGroupIdAt(size_t index, int group_id) {
  Item* item = At(index);
  return item && (item->group_id = group_id, true);
}
CefRefPtr<CefMenuModel> CefMenuModelImpl::GetSubMenu(int command_id) {
  Item* item = Find(command_id);
  // Null for an unknown id as well as for an item that is not a submenu.
  return item ? item->submenu : nullptr;
}
CefRefPtr<CefMenuModel> CefMenuModelImpl::GetSubMenuAt(size_t index) {
  Item* item = At(index);
  return item ? item->submenu : nullptr;
}
bool CefMenuModelImpl::IsVisible(int command_id) {
  Item* item = Find(command_id);
  // A missing item reads as not visible; IsEnabled and IsChecked answer false in the same way.
  return item && item->visible;
}
bool CefMenuModelImpl::IsVisibleAt(size_t index) {
  Item* item = At(index);
  return item && item->visible;
}
bool CefMenuModelImpl::SetVisible(int command_id, bool visible) {
  Item* item = Find(command_id);
  return item && (item->visible = visible, true);
}
bool CefMenuModelImpl::SetVisibleAt(size_t index, bool visible) {
  Item* item = At(index);
  return item && (item->visible = visible, true);
}
bool CefMenuModelImpl::IsEnabled(int command_id) {
  Item* item = Find(command_id);
  return item && item->enabled;
}
bool CefMenuModelImpl::IsEnabledAt(size_t index) {
  Item* item = At(index);
  return item && item->enabled;
}
bool CefMenuModelImpl::SetEnabled(int command_id, bool enabled) {
  Item* item = Find(command_id);
  return item && (item->enabled = enabled, true);
}
bool CefMenuModelImpl::SetEnabledAt(size_t index, bool enabled) {
  Item* item = At(index);
  return item && (item->enabled = enabled, true);
}
bool CefMenuModelImpl::IsChecked(int command_id) {
  Item* item = Find(command_id);
  return item && item->checked;
}
bool CefMenuModelImpl::IsCheckedAt(size_t index) {
  Item* item = At(index);
  return item && item->checked;
}
bool CefMenuModelImpl::SetChecked(int command_id, bool checked) {
  Item* item = Find(command_id);
  // Works on an item of any type and does not uncheck other radio items with the same group id.
  return item && (item->checked = checked, true);
}
bool CefMenuModelImpl::SetCheckedAt(size_t index, bool checked) {
  Item* item = At(index);
  return item && (item->checked = checked, true);
}

CefContextMenuParamsImpl::CefContextMenuParamsImpl(
    const cef_standin_test::ContextMenuSpec& spec, const std::string& page_url)
    : spec_(spec), page_url_(page_url) {}

// As CEF's context_menu_params_impl.cc: each flag stands for a field of the
// params that is set, and a page always has its URL.
CefContextMenuParams::TypeFlags CefContextMenuParamsImpl::GetTypeFlags() {
  int flags = CM_TYPEFLAG_NONE;
  if (!page_url_.empty())
    flags |= CM_TYPEFLAG_PAGE;
  if (!spec_.frame_url.empty())
    flags |= CM_TYPEFLAG_FRAME;
  if (!spec_.link_url.empty())
    flags |= CM_TYPEFLAG_LINK;
  if (GetMediaType() != CM_MEDIATYPE_NONE)
    flags |= CM_TYPEFLAG_MEDIA;
  if (!spec_.selection_text.empty())
    flags |= CM_TYPEFLAG_SELECTION;
  if (spec_.editable)
    flags |= CM_TYPEFLAG_EDITABLE;
  return static_cast<TypeFlags>(flags);
}

bool CefContextMenuParamsImpl::GetDictionarySuggestions(
    std::vector<CefString>& suggestions) {
  // Cleared so that the caller does not mistake old entries for suggestions; false reports that
  // there are none.
  suggestions.clear();
  return false;
}

CefContextMenuParams::EditStateFlags
CefContextMenuParamsImpl::GetEditStateFlags() {
  // Outside an editable field, copying is the only possible action, and only when text is
  // selected.
  if (!spec_.editable) {
    return spec_.selection_text.empty() ? CM_EDITFLAG_NONE
                                        : CM_EDITFLAG_CAN_COPY;
  }
  // An editable field reports every action listed here, whether or not text is selected.
  return static_cast<EditStateFlags>(
      CM_EDITFLAG_CAN_UNDO | CM_EDITFLAG_CAN_REDO | CM_EDITFLAG_CAN_CUT |
      CM_EDITFLAG_CAN_COPY | CM_EDITFLAG_CAN_PASTE | CM_EDITFLAG_CAN_DELETE |
      CM_EDITFLAG_CAN_SELECT_ALL);
}

}  // namespace cef_standin
