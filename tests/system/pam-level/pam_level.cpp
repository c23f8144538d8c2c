// A PAM module that hands a privilege level back, as a TACACS+ module does.
#include <security/pam_appl.h>
#include <security/pam_modules.h>

int pam_sm_authenticate(pam_handle_t* pam, int, int, const char**) { return pam_putenv(pam, "priv-lvl=15"); }
