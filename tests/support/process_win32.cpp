/*
 * Runs a child program for a test and collects its standard output, standard error and exit
 * status. The arguments are joined into one quoted command line and the changed environment is
 * packed into one block, as CreateProcessW takes them. Two threads then empty the two pipes while
 * the calling thread waits for the process and ends it at the timeout. One mutex serves both
 * readers and is held during the output callback. The result is complete only after both threads
 * are joined.
 */
#include "support/process.h"

#include <cwctype>
#include <mutex>
#include <thread>

#include "platform/win32.h"

namespace heftscan::testing {

namespace {

using win32::narrow;
using win32::wide;

// Quoted so that the child's command-line parser gives back `arg` exactly.
std::wstring quoted(const std::wstring& arg) {
  // Without blanks or quotes the text passes as it is, backslashes included. An empty argument
  // must be quoted, or the child would not see it at all.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only before a quote: there n of them become 2n + 1, so \" turns into
    // \\\". Before other characters they stay as they are.
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(2 * slashes, L'\\');
  out.push_back(L'"');
  return out;
}

// Windows ignores case in variable names, so a change to "PATH" must also replace an inherited
// "Path".
bool sameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// The test's environment with `changes` applied, as CreateProcessW wants it.
std::wstring environmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  std::wstring block;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e; e += wcslen(e) + 1) {
      const std::wstring kv = e;
      // Names such as "=C:" start with '=': look for the separator past it.
      const std::wstring key = kv.substr(0, kv.find(L'=', 1));
      bool replaced = false;
      for (const auto& [k, v] : changes) replaced = replaced || sameName(key, wide(k));
      // A changed variable is dropped here whatever its new value; the loop below adds back those
      // with a value, so nullopt unsets it.
      if (!replaced) block += kv + L'\0';
    }
    FreeEnvironmentStringsW(env);
  }
  for (const auto& [k, v] : changes)
    if (v) block += wide(k) + L"=" + wide(*v) + L'\0';
  block.push_back(L'\0');
  return block;
}

void drain(HANDLE pipe, std::string& into, std::mutex& mu, const std::function<void()>& onData) {
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
    // Locked only after the blocking read, so a silent pipe does not hold up the other reader.
    std::lock_guard lock(mu);
    into.append(buf, got);
    if (onData) onData();
  }
}

}  // namespace

const char* homeVariable() { return "USERPROFILE"; }

bool pipesCanBeSized() { return false; }

// Wine runs the whole test executable and every program it starts.
std::optional<std::string> testEmulator() { return std::nullopt; }

void interruptAfterOutput(ProcessOptions& o, std::string, std::chrono::microseconds, bool& sent) {
  // No console to send Ctrl-C through; the interrupt tests run on POSIX.
  sent = false;
  o.OnOutput = nullptr;
}

std::string heftscanBinary() {
  if (const char* p = std::getenv("HEFTSCAN_BIN"); p && *p) return p;
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::size_t cut = self.rfind(L'\\');
  return narrow(self.substr(0, cut == std::wstring::npos ? 0 : cut + 1) + L"heftscan.exe");
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  ProcessResult r;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return r;
  if (!CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return r;
  }
  // The child should inherit the write ends only.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);

  std::wstring cmd = quoted(wide(program));
  for (const std::string& a : args) cmd += L" " + quoted(wide(a));
  std::wstring env = environmentBlock(options.Env);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = options.WorkingDirectory ? wide(*options.WorkingDirectory) : std::wstring();
  // CreateProcessW may write into the command line, hence the mutable buffer.
  const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                      env.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  // These copies must go before the pipes are read: while a write end is open here, the readers
  // would never see the end of the output.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    return r;
  }
  CloseHandle(pi.hThread);

  std::mutex mu;
  const int pid = static_cast<int>(pi.dwProcessId);
  std::function<void()> onOut;
  if (options.OnOutput) onOut = [&] { options.OnOutput(pid, r.Out); };
  std::thread outReader([&] { drain(outRead, r.Out, mu, onOut); });
  std::thread errReader([&] { drain(errRead, r.Err, mu, nullptr); });
  if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(options.Timeout.count())) != WAIT_OBJECT_0) {
    r.TimedOut = true;
    // Termination is asynchronous, so a second wait follows. The exit status is then normally 1,
    // and TimedOut tells this case from a child that returned 1 itself.
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, INFINITE);
  }
  outReader.join();
  errReader.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  DWORD code = 0;
  if (GetExitCodeProcess(pi.hProcess, &code)) r.ExitStatus = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  return r;
}

}  // namespace heftscan::testing
