#include "secrets/fields.hpp"

#include "core/error_format.hpp"
#include "core/strings.hpp"

namespace torvane::secrets {
namespace {

bool storesValue(std::string_view type) { return type == "api_key" || type == "generic"; }

}  // namespace

Status CheckSecretRequest(std::string_view type, const SecretFields& fields) {
  if (type == "smtp") {
    if (fields.host.empty() || fields.user.empty()) {
      return Fail("SMTP secrets require --host and --user");
    }
    if (!fields.tls.empty() && fields.tls != "starttls" && fields.tls != "implicit") {
      return Failf("--tls must be starttls or implicit, not {}", fields.tls);
    }
    if (fields.no_password && fields.password_given) {
      return Fail("--no-password and --smtp-password cannot be used together");
    }
    return Ok();
  }
  if (storesValue(type)) return Ok();
  return Failf("unsupported secret type: {}", type);
}

Result<std::map<std::string, std::string>> BuildSecretData(std::string_view type,
                                                           const SecretFields& fields) {
  if (auto st = CheckSecretRequest(type, fields); !st) return Fail(st.error());
  if (type == "smtp") {
    std::map<std::string, std::string> data{
        {"host", fields.host}, {"port", fields.port}, {"user", fields.user}};
    if (!fields.tls.empty()) data["tls"] = fields.tls;
    if (fields.no_password) {
      // Marked, so that it is never mistaken for a password still to be asked for.
      data["auth"] = "none";
      return data;
    }
    if (fields.password.empty()) return Fail("SMTP password cannot be empty");
    data["password"] = fields.password;
    return data;
  }
  if (fields.value.empty()) {
    return Fail(type == "api_key" ? "API key requires --value" : "Generic secret requires --value");
  }
  return std::map<std::string, std::string>{{"value", fields.value}};
}

std::string* SecretValueField(std::string_view type, SecretFields& fields) {
  if (type == "smtp") return &fields.password;
  if (storesValue(type)) return &fields.value;
  return nullptr;
}

std::string_view ValueKey(std::string_view type) {
  if (type == "smtp") return "password";
  if (storesValue(type)) return "value";
  return {};
}

SecretRef SplitSecretRef(std::string_view ref,
                         const std::function<bool(std::string_view)>& exists) {
  size_t dot = ref.rfind('.');
  if (exists(ref) || dot == std::string_view::npos) return {std::string(ref), ""};
  return {std::string(ref.substr(0, dot)), std::string(ref.substr(dot + 1))};
}

Result<std::string> SecretFieldValue(const Secret& secret, std::string_view field) {
  if (!field.empty()) {
    auto it = secret.Data.find(std::string(field));
    if (it == secret.Data.end()) return Failf("secret '{}' has no field '{}'", secret.Name, field);
    return it->second;
  }
  if (secret.Data.size() == 1) return secret.Data.begin()->second;
  if (auto it = secret.Data.find("value"); it != secret.Data.end()) return it->second;
  std::string names;
  for (const auto& entry : secret.Data) names += (names.empty() ? "" : ", ") + entry.first;
  return Failf("secret '{}' has several fields ({}): name one as {}.FIELD", secret.Name, names,
               secret.Name);
}

bool IsSensitiveField(std::string_view key) {
  std::string k = strings::ToLower(key);
  for (std::string_view word : {"password", "token", "secret", "key", "credential"}) {
    if (k.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string MaskString(std::string_view value) {
  if (value.size() <= 4) return "****";
  return std::string(value.substr(0, 2)) + std::string(value.size() - 4, '*') +
         std::string(value.substr(value.size() - 2));
}

}  // namespace torvane::secrets
