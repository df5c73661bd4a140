// The sign-in commands as rows of the command table.
#include "commands/signin_commands.hpp"
#include "lib/command.hpp"

namespace fennick::commands {

// Builds the rows anew on each call, so the caller owns the vector it gets. Each row ties a
// command's name and its list of argument names to the function given last; an empty list, as for
// sign_out, means the command names no arguments.
std::vector<lib::Command> signin_commands() {
  using lib::command;
  return {
      command("login_email", {"email", "password"}, &login_email),
      command("signup_email", {"fullName", "email", "password", "referralCode"}, &signup_email),
      command("request_otp", {"phone"}, &request_otp),
      command("verify_otp", {"phone", "otp"}, &verify_otp),
      command("request_password_reset", {"email"}, &request_password_reset),
      command("reset_password", {"email", "otp", "password"}, &reset_password),
      command("google_desktop_available", {}, &google_desktop_available),
      command("google_login", {}, &google_login),
      command("session_info", {}, &session_info),
      command("sign_out", {}, &sign_out),
      command("current_user", {}, &current_user),
  };
}

}  // namespace fennick::commands
