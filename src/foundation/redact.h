// Redaction of URLs and page data before they are traced.
#pragma once

#include <string>

// The text itself when policy allows clear-text debug logging, else 20 asterisks (also for an empty text).
// Asks the policy at every call; call it only inside an enabled trace site.
std::string RedactForLog(std::string text);
std::wstring RedactForLogW(std::wstring text);

// A popup request's source as it may be traced: the label when it is one of those the page scripts send
// ("link", "form-submit", ...), else only its length: any other text came from the page.
std::string PopupSourceForLog(const std::string& source);
