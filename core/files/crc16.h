// CRC-16 with the CCITT polynomial 0x1021, most significant bit first, initial value 0xffff and
// no final XOR (often called CCITT-FALSE); the check value of "123456789" is 0x29B1.
#pragma once

constexpr unsigned short CRC16_INIT = 0xffff;

void Crc16_Start(unsigned short *crc);
// Runs the accumulator over more bytes.
void Crc16_Update(unsigned short *crc, const unsigned char *data, int length);
// The CRC of one block (0xffff for an empty block).
unsigned short Crc16_Block(const unsigned char *data, int length);
