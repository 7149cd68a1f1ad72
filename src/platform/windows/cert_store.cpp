/*
 * Gathers the encoded certificates of the ROOT and CA system stores, the current user's before the
 * local machine's, into one list; one found in several stores is repeated.
 */
#include "platform/cert_store.hpp"

#include "platform/windows/win.hpp"
// After <windows.h>, whose types it uses.
#include <wincrypt.h>

namespace torvane::platform {

Result<std::optional<std::vector<std::string>>> SystemCertificates() {
  std::vector<std::string> certs;
  for (DWORD location : {CERT_SYSTEM_STORE_CURRENT_USER, CERT_SYSTEM_STORE_LOCAL_MACHINE}) {
    for (const wchar_t* name : {L"ROOT", L"CA"}) {
      HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                         location | CERT_STORE_READONLY_FLAG, name);
      if (store == nullptr) continue;  // a store that does not exist trusts nothing
      PCCERT_CONTEXT cert = nullptr;
      // Each call frees the context passed in, so running until null leaves none to free; breaking
      // out early would leak one.
      while ((cert = ::CertEnumCertificatesInStore(store, cert)) != nullptr) {
        certs.emplace_back(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);
      }
      ::CertCloseStore(store, 0);
    }
  }
  return std::optional<std::vector<std::string>>(std::move(certs));
}

}  // namespace torvane::platform
