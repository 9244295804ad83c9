// The default printer, "|lp -o raw", against a real CUPS scheduler that the
// test starts on a port, spool and configuration of its own: a raw queue
// whose device is a file. The listing's bytes reach the file unchanged as one
// job; a queue that rejects jobs stops the program with error 160 and CUPS's
// reason; a stopped queue takes the job and holds it, which is no failure.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

#include "tests/faults/fault_harness.h"

namespace faults {
namespace {

constexpr const char* Scheduler = "/usr/sbin/cupsd";
constexpr const char* ServerBinaries = "/usr/lib/cups";

// A port nobody listens on now.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(s);
  return port;
}

// What a command line prints (the test's own shell; korvanel never runs one).
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// A scheduler with one raw queue, "korvanel", the default destination. Its
// device is a file, written by a backend of the test's own: the scheduler's
// own "file:" device (FileDevice Yes) writes only what a filter produces, and
// a raw queue runs none, so a raw job to it completes with nothing written.
class CupsScheduler {
 public:
  CupsScheduler() {
    if (access(Scheduler, X_OK) != 0) {
      Problem = std::string(Scheduler) + " is not installed (Debian's cups-daemon)";
      return;
    }
    if (Output("for t in lp lpadmin lpstat cupsreject cupsenable cupsdisable; do command -v $t || echo missing; done")
            .find("missing") != std::string::npos) {
      Problem = "lp, lpadmin, lpstat, cupsreject, cupsenable or cupsdisable is missing (Debian's cups-client)";
      return;
    }
    Port = FreePort();
    for (const char* dir : {"root", "spool", "cache", "state", "temp", "log", "bin", "bin/backend"})
      std::filesystem::create_directories(Directory.File(dir));
    chmod(Directory.Path.c_str(), 0755);
    for (const char* dir : {"daemon", "notifier", "cgi-bin", "monitor", "filter"}) {
      std::string from = std::string(ServerBinaries) + "/" + dir;
      if (access(from.c_str(), F_OK) == 0) symlink(from.c_str(), Directory.File(std::string("bin/") + dir).c_str());
    }
    // Appends the job ($6, or its standard input) to the file the device names, and notes the job id.
    Directory.Write("bin/backend/tofile",
                    "#!/bin/sh\n"
                    "[ $# -eq 0 ] && { echo 'direct tofile \"Unknown\" \"File\"'; exit 0; }\n"
                    "out=${DEVICE_URI#tofile:}\n"
                    "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n"
                    "echo \"$1\" >> \"$out.jobs\"\n",
                    0700);
    std::string dir = Directory.Path;
    Directory.Write("root/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(Port) +
                                           "\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                           "  </Limit>\n</Policy>\n");
    Directory.Write("root/cups-files.conf", "FileDevice Yes\nServerRoot " + dir + "/root\nServerBin " + dir +
                                                "/bin\nRequestRoot " + dir + "/spool\nCacheDir " + dir +
                                                "/cache\nStateDir " + dir + "/state\nTempDir " + dir +
                                                "/temp\nErrorLog " + dir + "/log/error_log\nAccessLog " + dir +
                                                "/log/access_log\nPageLog " + dir + "/log/page_log\n");
    Pid = fork();
    if (Pid == 0) {
      setpgid(0, 0);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl(Scheduler, "cupsd", "-f", "-c", (dir + "/root/cupsd.conf").c_str(), "-s",
            (dir + "/root/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!Eventually([&] { return Output("lpstat " + Host() + " -r").find("is running") != std::string::npos || ProcessGone(Pid); },
                    15000) ||
        ProcessGone(Pid)) {
      Problem = "cupsd did not start from a scratch configuration: " + Directory.Read("log/error_log");
      return;
    }
    std::string made = Output("lpadmin " + Host() + " -p korvanel -E -v tofile:" + Printed() + " && lpadmin " +
                              Host() + " -d korvanel");
    if (Output("lpstat " + Host() + " -d").find("korvanel") == std::string::npos)
      Problem = "the raw queue could not be made: " + made;
  }
  ~CupsScheduler() {
    if (Pid > 0 && !ProcessGone(Pid)) {
      kill(Pid, SIGTERM);
      if (!Eventually([&] { return ProcessGone(Pid); }, 5000)) kill(-Pid, SIGKILL);
    }
    if (Pid > 0) waitpid(Pid, nullptr, 0);
  }
  CupsScheduler(const CupsScheduler&) = delete;
  CupsScheduler& operator=(const CupsScheduler&) = delete;

  std::string Host() const { return "-h 127.0.0.1:" + std::to_string(Port); }
  std::string Server() const { return "127.0.0.1:" + std::to_string(Port); }
  std::string Printed() const { return Directory.File("printed.prn"); }
  std::string Run(const std::string& tool) const { return Output(tool + " " + Host() + " korvanel"); }

  ScratchDirectory Directory;
  std::string Problem;  // why the scheduler is not there; empty when it is
  int Port = -1;
  pid_t Pid = -1;
};

// A listing of two pages.
std::vector<std::string> ListingLines() {
  std::vector<std::string> lines;
  for (int i = 1; i <= 60; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, "%04d %04X 86 %02X        ldaa #%d", i, 0xC000 + 2 * i, i, i);
    lines.push_back(line);
  }
  return lines;
}

class DefaultPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cups.Problem.empty()) GTEST_SKIP() << Cups.Problem;
    ASSERT_FALSE(Work.Path.empty());
    Work.Write("CONFIG.CFG", StandardSettings());
    Work.Write("listing.txt", Joined(Lines, "\n"));
    Work.WriteScript("AS11", "exec cat listing.txt\n");
  }

  // The workbench with LPT1 left to its default, lp reaching the test's scheduler.
  void Start() {
    ASSERT_TRUE(Program.Start({Work.Path, {"KORVANEL_LPT1=", "CUPS_SERVER=" + Cups.Server()}})) << Program.Problem;
    ASSERT_TRUE(Program.WaitForText("choix:", 10000)) << "no main menu";
  }

  std::string Queued() { return Output("lpstat " + Cups.Host() + " -o korvanel"); }

  std::vector<std::string> Lines = ListingLines();
  CupsScheduler Cups;
  ScratchDirectory Work;
  KorvanelOnPty Program;
};

TEST_F(DefaultPrinter, TheListingReachesTheQueueUnchangedAsOneJob) {
  Start();
  Program.Type("5");
  std::string expected = EpsonPrint(Lines);
  EXPECT_TRUE(Eventually([&] { return Cups.Directory.Read("printed.prn").size() >= expected.size(); }, 30000))
      << "the job did not reach the queue's file";
  EXPECT_EQ(Cups.Directory.Read("printed.prn"), expected);
  // The backend notes the job only once it has appended the whole of it.
  EXPECT_TRUE(Eventually([&] { return !Cups.Directory.Read("printed.prn.jobs").empty(); }, 10000));
  EXPECT_EQ(Cups.Directory.Read("printed.prn.jobs"), "1\n") << "one listing is one job";
  Program.Type("7");
  EXPECT_EQ(Program.WaitForExit(15000), 0);
}

TEST_F(DefaultPrinter, ARejectingQueueStopsWithError160AndCupsReason) {
  Cups.Run("cupsreject -r 'hors service'");
  Start();
  Program.Type("5");
  EXPECT_EQ(Program.WaitForExit(30000), 160);
  EXPECT_EQ(Program.SettingsNow(), Program.SettingsBefore);
  std::string shown = Program.Visible();
  size_t report = shown.find("Runtime error 160 at ");
  ASSERT_NE(report, std::string::npos) << "no run-time error report";
  EXPECT_NE(shown.find("not accepting jobs", report), std::string::npos) << "CUPS's reason does not follow the report";
  EXPECT_EQ(Cups.Directory.Read("printed.prn"), "");
}

TEST_F(DefaultPrinter, AStoppedQueueHoldsTheJobWithoutFailure) {
  Cups.Run("cupsdisable");
  Start();
  Program.Type("5");
  EXPECT_TRUE(Eventually([&] { return Queued().find("korvanel-") != std::string::npos; }, 30000))
      << "the stopped queue holds no job";
  Program.Type("7");
  EXPECT_EQ(Program.WaitForExit(15000), 0);
  EXPECT_EQ(Cups.Directory.Read("printed.prn"), "") << "a stopped queue printed";
  Cups.Run("cupsenable");
  std::string expected = EpsonPrint(Lines);
  EXPECT_TRUE(Eventually([&] { return Cups.Directory.Read("printed.prn") == expected; }, 30000))
      << "the held job was not whole";
}

}  // namespace
}  // namespace faults
