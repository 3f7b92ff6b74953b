/*
 * Two GPIB instruments behind one LAN-to-GPIB gateway, from two threads,
 * then a service request: the example of docs/library-guide.md.
 *
 *   two_instruments HOST PRIMARY1 PRIMARY2 [PORTMAPPER_PORT]
 *
 * Each thread opens its instrument (TCPIP::HOST::gpib0,N::INSTR), asks for
 * its identity and prints it.  Then the first instrument is told to raise
 * a service request once a reply waits (*SRE 16, message available), is
 * sent MEAS?, and the program waits up to five seconds for the request,
 * reads the status byte and the measurement.
 *
 * Exit status: 0 done, 1 a call failed (its status on standard error),
 * 2 a wrong command line, 3 the gateway has no such instrument.
 *
 * Build: cc two_instruments.c $(pkg-config --cflags --libs vxi11) -pthread
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vxi11/vxi11_session.h>

struct job {
  struct vxi11_context *context;
  char resource[128];
  char identity[256];
  int status;
};

static void *identify(void *arg) {
  struct job *job = arg;
  struct vxi11_link *link = NULL;
  int32_t count = 0;
  job->status = vxi11_link_open(job->context, job->resource, 0, &link);
  if (job->status != VXI11_OK) return NULL;
  /* Replies end at a line feed as well as at END. */
  vxi11_link_set(link, VXI11_LINK_TERMCHAR, '\n');
  job->status = vxi11_link_query(link, "*IDN?\n", job->identity,
                                 sizeof job->identity - 1, &count, NULL);
  job->identity[count] = '\0';
  vxi11_link_close(link);
  return NULL;
}

static int failed(const char *what, int status) {
  fprintf(stderr, "%s: error %d: %s\n", what, status,
          vxi11_status_text(status));
  return status == VXI11_INVALID_ADDRESS ? 3 : 1;
}

/* Waits for the first instrument's service request and reads what it
 * has. */
static int serviceRequest(struct vxi11_context *context, const char *resource) {
  struct vxi11_link *link = NULL;
  int32_t count = 0;
  uint8_t stb = 0;
  char reading[64];
  int status = vxi11_link_open(context, resource, 0, &link);
  if (status != VXI11_OK) return failed(resource, status);
  vxi11_link_set(link, VXI11_LINK_TERMCHAR, '\n');
  status = vxi11_link_enable_srq(link, 1, "meter", 5);
  if (status == VXI11_OK)
    status = vxi11_link_write(link, "*SRE 16\n", 8, 1, NULL);
  if (status == VXI11_OK)
    status = vxi11_link_write(link, "MEAS?\n", 6, 1, NULL);
  if (status == VXI11_OK) status = vxi11_link_wait_srq(link, 5000, &count);
  if (status == VXI11_OK) status = vxi11_link_readstb(link, &stb);
  if (status == VXI11_OK)
    status = vxi11_link_read(link, reading, sizeof reading - 1, &count, NULL);
  if (status != VXI11_OK) {
    vxi11_link_close(link);
    return failed("service request", status);
  }
  reading[count] = '\0';
  printf("service request: status byte %u, reading %s", stb, reading);
  return vxi11_link_close(link) == VXI11_OK ? 0 : 1;
}

int main(int argc, char **argv) {
  struct vxi11_context *context = NULL;
  struct job jobs[2];
  pthread_t threads[2];
  int i, result = 0;
  if (argc < 4 || argc > 5) {
    fprintf(stderr,
            "usage: two_instruments HOST PRIMARY1 PRIMARY2 "
            "[PORTMAPPER_PORT]\n");
    return 2;
  }
  if (vxi11_context_new(&context) != VXI11_OK) return 1;
  if (argc == 5)
    vxi11_context_set(context, VXI11_CONTEXT_PORTMAPPER_PORT, atoi(argv[4]));
  for (i = 0; i < 2; ++i) {
    memset(&jobs[i], 0, sizeof jobs[i]);
    jobs[i].context = context;
    snprintf(jobs[i].resource, sizeof jobs[i].resource,
             "TCPIP::%s::gpib0,%s::INSTR", argv[1], argv[2 + i]);
    if (pthread_create(&threads[i], NULL, identify, &jobs[i]) != 0) return 1;
  }
  for (i = 0; i < 2; ++i) pthread_join(threads[i], NULL);
  for (i = 0; i < 2 && result == 0; ++i) {
    if (jobs[i].status != VXI11_OK)
      result = failed(jobs[i].resource, jobs[i].status);
    else
      printf("%s: %s", jobs[i].resource, jobs[i].identity);
  }
  if (result == 0) result = serviceRequest(context, jobs[0].resource);
  vxi11_context_free(context);
  return result;
}
