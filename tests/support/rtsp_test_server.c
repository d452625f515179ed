/* A real RTSP server for the tests, on GStreamer's RTSP server library (Debian ships no example
 * binary). Usage:
 *   mirn_rtsp_test_server PORT AUTH USER PASSWORD SESSION_TIMEOUT MOUNT PIPELINE [MOUNT PIPELINE]...
 * AUTH is none, basic, digest or both (Basic and Digest offered); SESSION_TIMEOUT in seconds (0:
 * the library's default). Each PIPELINE is a gst-launch description whose payloaders are named
 * pay0, pay1, ... It prints "READY" once it listens on 127.0.0.1:PORT and runs until killed. */

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static guint session_timeout = 0;

static void on_new_session(GstRTSPClient* client, GstRTSPSession* session, gpointer data) {
    (void)client;
    (void)data;
    if (session_timeout > 0) gst_rtsp_session_set_timeout(session, session_timeout);
}

static void on_client(GstRTSPServer* server, GstRTSPClient* client, gpointer data) {
    (void)server;
    (void)data;
    g_signal_connect(client, "new-session", G_CALLBACK(on_new_session), NULL);
}

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc < 8 || (argc - 6) % 2 != 0) {
        fprintf(stderr, "usage: %s PORT AUTH USER PASSWORD SESSION_TIMEOUT MOUNT PIPELINE...\n", argv[0]);
        return 2;
    }
    const char* auth_mode = argv[2];
    session_timeout = (guint)atoi(argv[5]);
    GMainLoop* loop = g_main_loop_new(NULL, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, argv[1]);
    g_signal_connect(server, "client-connected", G_CALLBACK(on_client), NULL);

    int secured = strcmp(auth_mode, "none") != 0;
    if (secured) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", NULL);
        GstRTSPAuthMethod methods = 0;
        if (strcmp(auth_mode, "basic") == 0 || strcmp(auth_mode, "both") == 0) {
            gchar* basic = gst_rtsp_auth_make_basic(argv[3], argv[4]);
            gst_rtsp_auth_add_basic(auth, basic, token);
            g_free(basic);
            methods |= GST_RTSP_AUTH_BASIC;
        }
        if (strcmp(auth_mode, "digest") == 0 || strcmp(auth_mode, "both") == 0) {
            gst_rtsp_auth_add_digest(auth, argv[3], argv[4], token);
            methods |= GST_RTSP_AUTH_DIGEST;
        }
        gst_rtsp_auth_set_supported_methods(auth, methods);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, auth);
        g_object_unref(auth);
    }

    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    for (int i = 6; i + 1 < argc; i += 2) {
        GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(factory, argv[i + 1]);
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        if (secured) {
            gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                            GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, NULL);
        }
        gst_rtsp_mount_points_add_factory(mounts, argv[i], factory);
    }
    g_object_unref(mounts);
    if (gst_rtsp_server_attach(server, NULL) == 0) {
        fprintf(stderr, "cannot listen on port %s\n", argv[1]);
        return 1;
    }
    printf("READY\n");
    fflush(stdout);
    g_main_loop_run(loop);
    return 0;
}
