#include "foundation/res_manager.h"

#include "foundation/trace.h"
#include "orvmui.h"

NUV_TRACE_FILE("res_manager.cpp")

namespace {

// Used on the UI thread only; never released.
HMODULE g_resource_module = nullptr;
ResManager::LoaderFunction g_loader = &ORVMUI_LoadResourceLibraryW;

}  // namespace

HMODULE ResManager::LoadResourceDllIfNecessary() {
  TRACE_FLOW("ResManager::LoadResourceDllIfNecessary");
  if (g_resource_module) {
    TRACE_FLOW("ResManager::LoadResourceDllIfNecessary");
  } else {
    // The result is not looked at: the out-handle tells the outcome.
    g_loader(GetModuleHandleW(nullptr), L"qubbrowserUI.dll", 0, &g_resource_module);
    if (!g_resource_module) {
      TRACE_FLOW("ResManager::LoadResourceDllIfNecessary", GetLastError());
      g_resource_module = GetModuleHandleW(nullptr);
    }
  }
  TRACE_FLOW("ResManager::LoadResourceDllIfNecessary", static_cast<const void*>(g_resource_module));
  return g_resource_module;
}

void ResManager::SetLoaderForTesting(LoaderFunction loader) {
  g_loader = loader ? loader : &ORVMUI_LoadResourceLibraryW;
  g_resource_module = nullptr;
}
