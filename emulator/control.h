#pragma once
// The text control interface of the emulator: one command per line, as typed
// on the standard input of zt-emulator or written to its control pipe.
//
//   port1 open [delay=S] [c0=F] [c1=..] [c2=..] [c3=..]   port2 short [delay=S]
//   port1 load [RE IM]   port1 nothing   port1 gamma RE IM   port1 s1p FILE
//   through [delay=S] [loss=DB]   attenuator DB   filter [centre=HZ] [bw=HZ]
//   amplifier GAIN_DB P1DB_DBM [ampm=DEG_PER_DB] [in=DB] [out=DB]   s2p FILE
//   disconnect   errors default|ideal   offsets REF_V TEST_V   noise RMS_V [SEED]
//   quantise on|off   temperature DEGC   pacing on|off
//   fault TEXT   faults clear   ready R|S   identity [serial=..] [firmware=..] [model=..]
//   inject BYTES   transcript [N]   status   help   quit

#include <string>

namespace qv::emu {

class Emulator;

struct ControlResult {
  bool ok = true;
  bool quit = false;
  std::string text;  // answer to show (several lines for status, help, transcript)
};

ControlResult runControlCommand(Emulator& emulator, const std::string& line);

const char* controlHelp();

}  // namespace qv::emu
