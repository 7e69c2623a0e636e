#!/usr/bin/env python3
"""Makes the example download set in this folder: a minidriver, a firmware and a configuration
image in Intel hex, an NWP rule file, and an HCD patch file for rolkan's download. The bytes are made up (a repeatable pseudo-random
fill with a readable header), but the layouts are the real ones, so the demo exercises every
phase of a download. Run it again after changing it and commit its output with it:

    examples/make_examples.py [output-folder]
"""

import os
import sys

# Where each image lives in the chip's memory. The minidriver runs from RAM; firmware and
# configuration go to flash, the configuration at the start of the static section.
MINIDRIVER_ADDRESS = 0x00218000
MINIDRIVER_SIZE = 768
CONFIG_ADDRESS = 0x00000000
FIRMWARE_AREAS = [(0x00004000, 4096), (0x00010000, 2048)]  # two areas, to show a gap

# Address written into the configuration image's BD_ADDR item (most significant byte first,
# as the operator types it with -BDADDR).
EXAMPLE_BD_ADDR = "00A0C6123456"

HEX_BYTES_PER_RECORD = 16

# The HCD patch: code for RAM, recorded as Write RAM records of a recorder's size (rolkan joins
# them into 240-byte commands), then a Launch RAM record that starts it.
HCD_PATCH_ADDRESS = 0x00220000
HCD_PATCH_SIZE = 1000
HCD_BYTES_PER_RECORD = 200
HCD_WRITE_RAM = 0x4C   # low byte of the vendor opcode 0xFC4C
HCD_LAUNCH_RAM = 0x4E  # low byte of the vendor opcode 0xFC4E
HCD_OPCODE_HIGH = 0xFC


def filler(seed, count):
    """Repeatable pseudo-random bytes (xorshift32), so the output never changes between runs."""
    state = seed & 0xFFFFFFFF or 1
    out = bytearray()
    for _ in range(count):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out.append(state & 0xFF)
    return bytes(out)


def headed_code(title, seed, size):
    """A code image: a readable title padded to 32 bytes, then filler."""
    head = title.encode("ascii")[:32].ljust(32, b"\0")
    return head + filler(seed, size - len(head))


def hex_record(record_type, address16, data):
    body = bytes([len(data), address16 >> 8, address16 & 0xFF, record_type]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def intel_hex(areas):
    """Intel hex text for [(address, bytes)], with extended linear address records (type 04)
    wherever the upper 16 address bits change."""
    lines = []
    upper = None
    for address, data in areas:
        for offset in range(0, len(data), HEX_BYTES_PER_RECORD):
            record_address = address + offset
            if record_address >> 16 != upper:
                upper = record_address >> 16
                lines.append(hex_record(0x04, 0, bytes([upper >> 8, upper & 0xFF])))
            chunk = data[offset:offset + HEX_BYTES_PER_RECORD]
            lines.append(hex_record(0x00, record_address & 0xFFFF, chunk))
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def hcd_record(opcode_low, address, data=b""):
    """One HCD record: opcode (2 bytes), parameter length (address + data), 32-bit little-endian
    address, data."""
    return bytes([opcode_low, HCD_OPCODE_HIGH, 4 + len(data)]) + address.to_bytes(4, "little") + data


def hcd_file(address, data):
    """Write RAM records for the data, then Launch RAM at its first byte."""
    records = [hcd_record(HCD_WRITE_RAM, address + offset, data[offset:offset + HCD_BYTES_PER_RECORD])
               for offset in range(0, len(data), HCD_BYTES_PER_RECORD)]
    records.append(hcd_record(HCD_LAUNCH_RAM, address))
    return b"".join(records)


def plain_item(tag, payload):
    """One item of the plain configuration layout: 1-byte tag, 2-byte little-endian length."""
    return bytes([tag, len(payload) & 0xFF, len(payload) >> 8]) + payload


def config_image():
    """A plain-layout configuration image. The first item (tag 1, length 8) marks the layout;
    the BD_ADDR item (tag 0x40, length 6) holds the address least significant byte first."""
    bd_addr = bytes.fromhex(EXAMPLE_BD_ADDR)[::-1]
    items = [
        plain_item(0x01, bytes([0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00])),  # layout, sizes
        plain_item(0x02, b"Example board\0"),                                       # local name
        plain_item(0x40, bd_addr),                                                  # BD_ADDR
        plain_item(0x41, bytes([0x28, 0x1F, 0x00, 0xC2, 0x01, 0x00])),              # radio trim
        plain_item(0x50, filler(0xC0F16, 64)),                                      # calibration
        plain_item(0xFE, b""),                                                      # end of items
    ]
    return b"".join(items)


NWP_TEXT = """DevicePreset = "Example board"
DLReadWriteMode = ARM HCI
DLWriteVerifyMode = "Write and Verify"
DLMaxWriteSize = 240
DLSectorEraseMode = "Chip erase"
DLConfigTargeting = FLASH
DLMinidriver = 1
DLConfig = 1
DLFirmware = 1
DLConfigFixedHeader = 1
DLConfigBD_ADDRBase = 00A0C6******
DevicePreset = "Example board, write only"
DLReadWriteMode = ARM HCI
DLWriteVerifyMode = "Write"
DLMaxWriteSize = 128
DLSectorEraseMode = "No erase"
DLConfigTargeting = FLASH
"""


def write(folder, name, text):
    with open(os.path.join(folder, name), "w", newline="\n") as handle:
        handle.write(text)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    minidriver = headed_code("example minidriver", 0x4D494E49, MINIDRIVER_SIZE)
    firmware = [(address, headed_code("example firmware area %d" % index, 0xF1F0 + index, size))
                for index, (address, size) in enumerate(FIRMWARE_AREAS)]
    write(folder, "minidriver.hex", intel_hex([(MINIDRIVER_ADDRESS, minidriver)]))
    write(folder, "firmware.hex", intel_hex(firmware))
    write(folder, "config.hex", intel_hex([(CONFIG_ADDRESS, config_image())]))
    write(folder, "example.nwp", NWP_TEXT)
    patch = headed_code("example RAM patch", 0x9A7C4, HCD_PATCH_SIZE)
    with open(os.path.join(folder, "example.hcd"), "wb") as handle:
        handle.write(hcd_file(HCD_PATCH_ADDRESS, patch))


if __name__ == "__main__":
    main()
