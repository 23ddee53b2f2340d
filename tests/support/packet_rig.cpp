#include "support/packet_rig.h"

#include "talvec/talvec.h"

namespace talvec::test {

bool PacketRig::HostSetUp(std::int32_t modeOrSpeed) {
  TALVEC_setDSP(static_cast<DSP_VERSION>(variant_));
  if (!TALVEC_StartUp()) return false;
  if (serial()) {
    TALVEC_setComPort(static_cast<ComPortNumbers>(3), static_cast<ComSpeeds>(modeOrSpeed));
  } else {
    TALVEC_setLptPort(static_cast<PrinterPortNumbers>(0x378),
                      static_cast<PrinterPortModes>(modeOrSpeed));
  }
  return true;
}

}  // namespace talvec::test
