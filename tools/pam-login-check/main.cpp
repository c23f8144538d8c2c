// pam-login-check USER PASSWORD [HOST]: asks the board's PAM stack whether a login is good.
#include <security/pam_appl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The reverse of the usual, and callers rely on it. No failure of any kind may end with 1.
constexpr int kAccepted = 1;
constexpr int kRefused = 0;

// PAM frees the responses and their texts.
int Converse(int count, const pam_message** messages, pam_response** responses, void* password) {
  *responses = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (*responses == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
      (*responses)[i].resp = ::strdup(static_cast<const char*>(password));
  }
  return PAM_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
  const auto argument = [&](int index) { return index < argc && argc <= 4 ? argv[index] : ""; };
  std::string password = argument(2);
  // Every process can read our arguments, and PAM may take seconds.
  if (argc > 2) ::explicit_bzero(argv[2], std::strlen(argv[2]));

  const pam_conv conversation{Converse, password.data()};
  pam_handle_t* pam = nullptr;
  int status = ::pam_start("lgnp", argument(1), &conversation, &pam);
  int level = -1;
  if (status == PAM_SUCCESS) {
    status = ::pam_set_item(pam, PAM_RHOST, argument(3));
    if (status == PAM_SUCCESS) status = ::pam_authenticate(pam, 0);
    if (status == PAM_SUCCESS) status = ::pam_acct_mgmt(pam, 0);
    if (const char* text = ::pam_getenv(pam, "priv-lvl"); text != nullptr && *text != '\0') level = std::atoi(text);
    if (::pam_end(pam, status) != PAM_SUCCESS) status = PAM_SYSTEM_ERR;
  }

  if (status != PAM_SUCCESS) {
    std::printf("Not Authenticated\n");
    return kRefused;
  }
  std::printf("Authenticated, %d\n", level);
  return kAccepted;
}
