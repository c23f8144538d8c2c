#pragma once

#include "meters/mbus/link.hpp"
#include "quorin/mbus/records.hpp"

// Reads all the records of one M-Bus meter. Failures are logged as warnings.
namespace quorin::protocols {

// The link to one meter.
struct MBUS_Content_ {
  std::string address;  // a primary address in decimal, or a secondary one of 16 characters
  std::string device;   // empty for TCP
  int baudrate = 0;
  std::string host;
  int port = 0;
  bool serial = false;
  bool debug = false;  // print the frames and log every record
  std::optional<mbus_handle> handle;
};

// The records of all telegrams of an answer, in order, with the header of the first.
struct mbus_data_struct {
  mbus::Header header;
  std::vector<mbus::Record> records;
};

MBUS_Content_ MBUS_Init_Serial(std::string device, int baudrate, std::string address);
MBUS_Content_ MBUS_Init_TCP(std::string host, int port, std::string address);

void MBUS_Set_Debug(MBUS_Content_& content, bool debug);

// Makes the handle, which still needs its transport. Closing drops both.
void MBUS_Connect(MBUS_Content_& content);
void MBUS_Close(MBUS_Content_& content);

// 0; 1 when there is no usable answer; -1 on another failure.
int MBUS_Receive_Data(MBUS_Content_& content, std::vector<mbus::Frame>& reply);

// Both give the number of records, or a negative number and leave `answer` alone.
int MBUS_Parse_Data(const MBUS_Content_& content, const std::vector<mbus::Frame>& reply, mbus_data_struct& answer);
int MBUS_Get_Tags(MBUS_Content_& content, mbus_data_struct& answer, int reads);  // decodes the last read

}  // namespace quorin::protocols
