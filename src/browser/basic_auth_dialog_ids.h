// Resource ids of the sign-in dialog, shared by its template (resources/basic_auth_dialog.rc) and its code.
#pragma once

#define IDD_BASIC_AUTH 102
#define IDC_BASIC_AUTH_USERNAME 1001
#define IDC_BASIC_AUTH_PASSWORD 1002
#define IDC_BASIC_AUTH_REALM 1003
