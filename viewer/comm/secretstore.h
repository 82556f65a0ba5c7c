// Saved logon passwords in the desktop's secret store: the secret service of the user's session
// (org.freedesktop.secrets on the session D-Bus, through libsecret), one entry per unit address.
// Each call is a few D-Bus round trips that a hung service could hold for good: it runs on a
// thread of its own and is waited for at most the time-out. Late, failed, or without a service,
// the answer is Unavailable: no saved password, and nothing saved.
#ifndef QX_COMM_SECRETSTORE_H
#define QX_COMM_SECRETSTORE_H

#include "comm/logoninfo.h"

enum class ESecretAnswer {
    Unavailable, // no secret service answered in time
    NotFound,    // the service answered and holds no entry for the address
    Found,       // the entry's password
    Done,        // stored or removed
};

// The entries' schema (the attribute "xdg:schema" of each entry, which tells this
// application's entries from others') and their one attribute.
constexpr const char* kSecretSchemaName = "org.quorix.OrvaneView.Logon";
constexpr const char* kSecretAddressAttribute = "address";
constexpr unsigned kSecretStoreTimeoutMs = 3000;

// Whether a secret service answers, and with an address the password saved for it (Found:
// copied into password; anything else leaves password empty). A null address only asks whether
// a service answers (NotFound when one does).
ESecretAnswer LookupSavedPassword(const char* address, char (&password)[CLogonInfo::kTextSize]);
// Stores the address's entry, replacing the one there: Done or Unavailable.
ESecretAnswer StoreSavedPassword(const char* address, const char* password);
// Removes the address's entry: Done (also when there was none) or Unavailable.
ESecretAnswer ClearSavedPassword(const char* address);

// How long a call is waited for (tests); returns the time-out it replaces.
unsigned SetSecretStoreTimeout(unsigned milliseconds);

#endif
