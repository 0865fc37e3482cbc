// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// An independent check of the designs: each design's shown values, read
// back as a user reads them, are simulated as a circuit with ngspice, and
// the simulated filter must have the gain and the cut-off that were asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quorvel/design.h"

extern char** environ;

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct Design {
  std::string name;
  double zeta, ft, a, r, ra;
};

// A value as a user types it: the shortest text that reads back exactly,
// without the "+" of an exponent, which the fields refuse.
std::string Text(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, res.ptr);
  std::erase(text, '+');
  return text;
}

// A result text such as "139.29E-10" as the value a user would key into a
// simulator.
double ReadShown(const std::string& shown) {
  double v = 0;
  std::from_chars(shown.data(), shown.data() + shown.size(), v);
  return v;
}

// The worked rows and thirty designs drawn with a fixed seed, uniform in zeta
// and A and uniform in the logarithm of ft, R and RA.
std::vector<Design> Designs() {
  std::vector<Design> designs{
      {"row 1", 0.707106781, 1000, 0, 10000, 10000},
      {"row 2", 0.707106781, 1000, 6, 10000, 10000},
      {"row 3", 0.5, 1000, 20, 10000, 10000},
      {"row 4", 1, 50, 10, 100000, 4700},
  };
  std::mt19937_64 gen(20261222);
  // Our own mapping of the generator's output, the same on every library.
  auto unit = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
  auto logUniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, unit()); };
  for (int i = 0; i < 30; ++i) {
    Design d;
    d.name = std::string("drawn ") + std::to_string(i);
    d.zeta = 0.1 + 2.9 * unit();
    d.ft = logUniform(1, 1e6);
    d.a = 40 * unit();
    d.r = logUniform(1e3, 1e6);
    d.ra = logUniform(1e3, 1e5);
    designs.push_back(d);
  }
  return designs;
}

// Runs ngspice in batch mode on a netlist; no shell is involved.
int RunNgspice(const fs::path& netlist, const fs::path& log) {
  const std::string program = QUORVEL_NGSPICE;
  const std::string input = netlist.string();
  const std::string output = log.string();
  std::vector<char*> argv{
      const_cast<char*>(program.c_str()), const_cast<char*>("-b"),          const_cast<char*>("-o"),
      const_cast<char*>(output.c_str()),  const_cast<char*>(input.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PrintTo(const Design& d, std::ostream* os) {
  *os << d.name << ": zeta " << d.zeta << ", ft " << d.ft << " Hz, A " << d.a << " dB, R " << d.r
      << ", RA " << d.ra;
}

class SpiceCheck : public testing::TestWithParam<Design> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("quorvel-spice-") + std::to_string(getpid()) + "-" +
            std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_P(SpiceCheck, SimulatedFilterMeetsTheRequest) {
  const Design& d = GetParam();
  FieldTexts fields;
  fields.text1 = Text(d.zeta);
  fields.text2 = Text(d.ft);
  fields.text3 = Text(d.a);
  fields.text4 = Text(d.r);
  fields.text5 = Text(d.ra);
  ASSERT_EQ(Calculate(fields, "."), std::nullopt);
  const double c1 = ReadShown(fields.label13);
  const double c2 = ReadShown(fields.label19);
  const double rb = ReadShown(fields.label22);
  SCOPED_TRACE(std::string("C1 ") + fields.label13 + " C2 " + fields.label19 + " RB " +
               fields.label22);

  // Plain numbers only: in SPICE "1M" is a milli and "F" a femto.
  const fs::path data = dir_ / "gain.txt";
  std::ostringstream net;
  net.precision(17);
  net << "* Sallen-Key low-pass, equal resistors\n"
      << "Vin vi 0 DC 0 AC 1\n"
      << "R1 vi n1 " << d.r << "\n"
      << "R2 n1 np " << d.r << "\n"
      << "C1 n1 vo " << c1 << "\n"
      << "C2 np 0 " << c2 << "\n"
      << "* the amplifier: an ideal voltage-controlled source of gain 1e9\n"
      << "E1 vo 0 np nm 1e9\n"
      << (rb == 0 ? "VRB vo nm 0\n" : "RB vo nm " + Text(rb) + "\n") << "RA nm 0 " << d.ra << "\n"
      << ".control\n"
      << "ac dec 1000 " << d.ft / 1000 << " " << d.ft * 10 << "\n"
      << "wrdata " << data.string() << " vdb(vo)\n"
      << "quit\n"
      << ".endc\n"
      << ".end\n";
  const fs::path netlist = dir_ / "filter.cir";
  std::ofstream(netlist) << net.str();
  ASSERT_EQ(RunNgspice(netlist, dir_ / "ngspice.log"), 0) << net.str();

  std::vector<std::pair<double, double>> curve;  // frequency (Hz), gain (dB)
  std::ifstream in(data);
  double f = 0, g = 0;
  while (in >> f >> g) curve.emplace_back(f, g);
  ASSERT_GT(curve.size(), 3000u) << net.str();

  // Pass band: at ft / 1000 the response is flat to far below 0.01 dB.
  const double passBand = curve.front().second;
  EXPECT_NEAR(passBand, d.a, 0.01);

  // The -3 dB point: the last falling crossing of passBand - 3.0103 dB,
  // interpolated linearly in log frequency.
  const double level = passBand - 3.0103;
  double f3 = 0;
  for (std::size_t i = 1; i < curve.size(); ++i) {
    const auto [fa, ga] = curve[i - 1];
    const auto [fb, gb] = curve[i];
    if (ga >= level && gb < level) {
      const double t = (ga - level) / (ga - gb);
      f3 = std::exp(std::log(fa) + t * (std::log(fb) - std::log(fa)));
    }
  }
  ASSERT_GT(f3, 0) << "no -3 dB crossing";
  EXPECT_NEAR(f3 / d.ft, 1.0, 5e-4) << "simulated -3 dB at " << f3 << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Designs, SpiceCheck, testing::ValuesIn(Designs()),
                         [](const testing::TestParamInfo<Design>& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quorvel
