// CefMenuModel as a plain list of items, and CefContextMenuParams.
#ifndef CEF_LIBCEF_MENU_MODEL_IMPL_H_
#define CEF_LIBCEF_MENU_MODEL_IMPL_H_

#include <string>
#include <vector>

#include "include/cef_context_menu_handler.h"
#include "include/cef_menu_model.h"
#include "include/test/cef_standin_test.h"

namespace cef_standin {

// Most item operations come in two forms, one taking a command id and one taking an index. The id
// form acts on the first match only, so items that share an id, separators included, are reached
// reliably only by index.
class CefMenuModelImpl : public CefMenuModel {
 public:
  struct Item {
    MenuItemType type = MENUITEMTYPE_COMMAND;
    // The same value that GetCommandIdAt returns for an index out of range.
    int command_id = -1;
    CefString label;
    int group_id = -1;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    // Set only by InsertSubMenuAt and null for other item types. It holds the concrete class, so
    // code walking items() can call items() on the submenu without a cast. Ownership is shared
    // with the pointer handed to the caller, so changes made through that pointer show up here.
    CefRefPtr<CefMenuModelImpl> submenu;
  };

  // The flag is fixed for the life of the object; InsertSubMenuAt passes true for the models it
  // creates.
  explicit CefMenuModelImpl(bool is_submenu) : is_submenu_(is_submenu) {}

  // Gives direct read access without copying. References and iterators obtained from it become
  // invalid once the menu is changed.
  const std::vector<Item>& items() const { return items_; }

  // CefMenuModel methods:
  bool IsSubMenu() override { return is_submenu_; }
  bool Clear() override;
  // Counts separators and hidden items too, so valid indexes run from 0 to the count minus one.
  size_t GetCount() override { return items_.size(); }
  bool AddSeparator() override;
  bool AddItem(int command_id, const CefString& label) override;
  bool AddCheckItem(int command_id, const CefString& label) override;
  bool AddRadioItem(int command_id, const CefString& label,
                    int group_id) override;
  CefRefPtr<CefMenuModel> AddSubMenu(int command_id,
                                     const CefString& label) override;
  bool InsertSeparatorAt(size_t index) override;
  bool InsertItemAt(size_t index, int command_id,
                    const CefString& label) override;
  bool InsertCheckItemAt(size_t index, int command_id,
                         const CefString& label) override;
  bool InsertRadioItemAt(size_t index, int command_id, const CefString& label,
                         int group_id) override;
  CefRefPtr<CefMenuModel> InsertSubMenuAt(size_t index, int command_id,
                                          const CefString& label) override;
  bool Remove(int command_id) override;
  bool RemoveAt(size_t index) override;
  int GetIndexOf(int command_id) override;
  int GetCommandIdAt(size_t index) override;
  bool SetCommandIdAt(size_t index, int command_id) override;
  CefString GetLabel(int command_id) override;
  CefString GetLabelAt(size_t index) override;
  bool SetLabel(int command_id, const CefString& label) override;
  bool SetLabelAt(size_t index, const CefString& label) override;
  MenuItemType GetType(int command_id) override;
  MenuItemType GetTypeAt(size_t index) override;
  int GetGroupId(int command_id) override;
  int GetGroupIdAt(size_t index) override;
  bool SetGroupId(int command_id, int group_id) override;
  bool SetGroupIdAt(size_t index, int group_id) override;
  CefRefPtr<CefMenuModel> GetSubMenu(int command_id) override;
  CefRefPtr<CefMenuModel> GetSubMenuAt(size_t index) override;
  bool IsVisible(int command_id) override;
  bool IsVisibleAt(size_t index) override;
  bool SetVisible(int command_id, bool visible) override;
  bool SetVisibleAt(size_t index, bool visible) override;
  bool IsEnabled(int command_id) override;
  bool IsEnabledAt(size_t index) override;
  bool SetEnabled(int command_id, bool enabled) override;
  bool SetEnabledAt(size_t index, bool enabled) override;
  bool IsChecked(int command_id) override;
  bool IsCheckedAt(size_t index) override;
  bool SetChecked(int command_id, bool checked) override;
  bool SetCheckedAt(size_t index, bool checked) override;

 private:
  Item* At(size_t index);
  Item* Find(int command_id);
  // Takes the item by value so that callers can move a freshly built one in.
  bool Insert(size_t index, Item item);

  const bool is_submenu_;
  std::vector<Item> items_;

  // Instances delete themselves when the last reference goes, so they must be created with new and
  // held in a CefRefPtr, never placed on the stack.
  IMPLEMENT_REFCOUNTING(CefMenuModelImpl);
};

class CefContextMenuParamsImpl : public CefContextMenuParams {
 public:
  CefContextMenuParamsImpl(const cef_standin_test::ContextMenuSpec& spec,
                           const std::string& page_url);

  // CefContextMenuParams methods:
  int GetXCoord() override { return spec_.x; }
  int GetYCoord() override { return spec_.y; }
  TypeFlags GetTypeFlags() override;
  CefString GetLinkUrl() override { return spec_.link_url; }
  CefString GetUnfilteredLinkUrl() override { return spec_.link_url; }
  CefString GetSourceUrl() override { return spec_.source_url; }
  bool HasImageContents() override { return !spec_.source_url.empty(); }
  CefString GetTitleText() override { return CefString(); }
  CefString GetPageUrl() override { return page_url_; }
  CefString GetFrameUrl() override { return spec_.frame_url; }
  CefString GetFrameCharset() override { return CefString(); }
  MediaType GetMediaType() override {
    return spec_.source_url.empty() ? CM_MEDIATYPE_NONE : CM_MEDIATYPE_IMAGE;
  }
  MediaStateFlags GetMediaStateFlags() override { return CM_MEDIAFLAG_NONE; }
  CefString GetSelectionText() override { return spec_.selection_text; }
  CefString GetMisspelledWord() override { return CefString(); }
  bool GetDictionarySuggestions(std::vector<CefString>& suggestions) override;
  bool IsEditable() override { return spec_.editable; }
  bool IsSpellCheckEnabled() override { return false; }
  EditStateFlags GetEditStateFlags() override;
  bool IsCustomMenu() override { return false; }

 private:
  // Held by value, as is the page URL, so the object stays valid after the constructor's arguments
  // are gone.
  const cef_standin_test::ContextMenuSpec spec_;
  const std::string page_url_;

  IMPLEMENT_REFCOUNTING(CefContextMenuParamsImpl);
};

}  // namespace cef_standin

#endif  // CEF_LIBCEF_MENU_MODEL_IMPL_H_
