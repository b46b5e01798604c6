// The two receive threads: one moves datagrams from the session socket, the other from
// the low socket of the TFTP daemon, into the socket's mailbox, and counts one wake-up of the
// event per datagram queued, signalled once the datagrams waiting together have been read. A
// full mailbox or pool loses nothing: the datagrams wait in the socket's buffer, and one
// already read waits in the thread until it can be queued.
//
// Close order for a socket in mailbox mode: stop, shutdown, then close the descriptor.
// The thread reads the descriptor until it is joined, and a closed descriptor number may
// be reused by another socket at once.
#pragma once

#include "network/udp_socket.h"

// Bind the socket records the threads serve (null unbinds). The socket layer binds them
// once; a rebind takes effect at the next start.
void Receive_Set_Session_Socket(UdpSocket* socket);
void Receive_Set_Low_Socket(UdpSocket* socket);

// Starts Session_Handler on the session socket. Makes a mailbox for the socket when it
// has none (it is kept across restarts), sets the run flag and the wake descriptor.
// A start while the thread runs keeps it. 0; 1 (logged) when no socket is bound or no
// mailbox, wake descriptor or thread can be made.
int Event_Session_Start();
// Clears the session socket's run flag and wakes the thread; it ends at once. 0.
int Event_Session_Stop();
// Stops the thread if that has not been done, joins it and closes the wake descriptor. 0.
int Event_Session_Shutdown();

// The same for the low socket and Low_Sock_Handler, except that every start makes a new
// mailbox, which Event_Lowsock_Shutdown deletes once the thread has been joined (and
// takes off the socket record).
int Event_Lowsock_Start();
int Event_Lowsock_Stop();
int Event_Lowsock_Shutdown();

// For the socket's reader, after it took a datagram from the socket's mailbox: when that left
// the mailbox half full, the thread serving the socket looks at the socket again at once
// rather than at its next recheck (it waits while its mailbox is full).
void Receive_Room_Made(UdpSocket* socket);

// Datagrams longer than DATAGRAM_MAX_BYTES dropped by the threads since program start (the
// first one is logged).
uint64_t Receive_Oversize_Dropped();
// Waits of either thread that ended with its socket readable, since program start.
uint64_t Receive_Wakeups();

// The thread bodies, run by the start functions above. While the socket's run flag is set,
// each wake-up reads every datagram waiting (as many as the mailbox has room for) and queues
// each as a DatagramRecord cut after its data; one the mailbox refuses for want of room is
// held and queued first once there is room. 0.
int Session_Handler(UdpSocket* socket);
int Low_Sock_Handler(UdpSocket* socket);
