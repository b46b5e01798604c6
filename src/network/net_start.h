// Start and stop of the client's network use: the reset of
// the transport between sessions, the TCP/IP status block in the log, the choice of the
// pinger (the address the out-of-range and out-of-sync monitors ping: the gateway, else
// the server), ICMP echo, and finding a device's IPv4 address from its MAC through the
// system's ARP table after a sweep of probe datagrams.
//
// Everything here runs on the client thread. Addresses are IPv4 in host byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/net_pump.h"  // the pump's state word, which start and stop set

// ---- Start and stop ----

// Device start and each client restart: NET_STATE_STOPPED, the transport reset (sequences, reliable
// off, window notice, saved window), stopped, monitor states 1, the next statistics time
// set, the session's Blowfish schedule forgotten. 0.
int Net_Init();
// Does the start once: the MAC copies, transport references cleared, safety marks checked,
// started with NET_STATE_ONLINE, the server address from host_ip, ICMP loaded, then the status
// block. The status block's result; 0 at once when already started or without a stack.
int Net_Start();
// When started: closes the transport's sockets, NET_STATE_STOPPED, monitor states 1, ICMP
// unloaded.
void Net_Stop();
int Net_Is_Started();
// The power-up notice, from any thread: the pump's next pass moves to NET_STATE_POWER_UP while
// the network is started (a resume before the start has nothing to tell the server), and the
// client thread is woken for it. 1.
int System_Power_Up();
// Takes the power-up notice once (the pump).
bool Net_Take_Power_Up_Request();

// Logs the TCP/IP status block and chooses the pinger. 0, or 1 when the platform names no
// WLAN service (the block then stops after its first line).
int Net_Print_Status();

// The server address of host_ip: exactly four numbers of 0..255 and nothing else, the
// last neither 0 nor 255; 0 for anything else.
uint32_t Net_Server_Address_From_Text(const char* text);

// Values kept by the start and the pinger choice.
uint32_t Net_Get_Server_Address();
uint32_t Net_Get_Gateway_Address();  // 0 = none
uint32_t Net_Get_Pinger_Address();   // 0 = none answered
int Net_Pinger_Is_Gateway();
int Net_Pinger_Is_Server();
// The tick at which the statistics are next reported.
uint32_t Net_Get_Next_Stats_Time();
void Net_Set_Next_Stats_Time(uint32_t tick);

// ---- Pinging ----

// Up to tries echoes, stopping at the first answer: its round trip in ms (at least 1), or
// 0 when none answered. 0 at once for address 0 or 255.255.255.255.
uint32_t Net_Ping_Tries(uint32_t address, int tries);
// Echoes until one is answered or ticks have passed (at least one echo): 1 answered, 0 not
// (or not started, or shutdown begun). Each failure is logged.
int Net_Ping_Host(uint32_t address, uint32_t ticks);
// The gateway when it answers two echoes, else the server when it does, else none. 0.
int Net_Pinger_Select();

// ---- ICMP echo (also the ping tool's) ----

// What "Failed to load library" leaves unsaid: why echoes cannot be sent, and how to allow them.
constexpr const char* Icmp_Unavailable_Hint =
    "pings need the user's group in net.ipv4.ping_group_range or the CAP_NET_RAW capability; "
    "the session runs without them";

// Once: checks that echoes can be sent; logs "Failed to load library" and the hint when not.
// 1 loaded.
int ToolsPing_Load_Icmp();
// One echo with a 32-byte payload, waiting wait_ms: 1 with the round trip in *rtt_ms, else 0
// with the system's message in message (cut to size; empty when there is none).
int ToolsPing_Send_Echo(uint32_t address, uint32_t wait_ms, uint32_t* rtt_ms, char* message,
                        size_t size);
void ToolsPing_Unload_Icmp();

// ---- Address from MAC ----

// Looks the MAC text (12 hex digits, any case) up in the ARP table: 0 with its address in
// *out, 1 not found or the table cannot be read (logged).
int Net_Arp_Lookup(const char* mac_text, uint32_t* out);
// Probes every other host number 1..254 of the own /24 network from a socket on arp_port
// and looks the MAC up after every 50 probes and once at the end. 0 found, 1 not.
int Net_Rarp_Lookup(const char* mac_text, uint32_t* out);
