// The vehicle's default project: a test-pattern source behind an output alignment, one network
// link with its direct path switched on, and the streamer's encoder settings.

#include "plugins/halvo/halvo_plugin/streamer/streamer.h"

namespace Mirn::halvo_plugin {

// The text is built on the first call and kept until the program ends, so the returned reference
// stays valid and later calls make no copy. C++ initialises a function-local static once even when
// threads race to the first call, and the text is const from then on. load_streamer_project writes
// these characters unchanged into project.tproj, so an edit here reaches the host with the next
// default project, while an edit to that file lasts only until the next call writes it again from
// this text.
const std::string& streamer_project_text() {
    // The raw string keeps quotes and line breaks as they stand and ends only where the delimiter
    // tproj follows a closing parenthesis; a C++ comment placed inside would become part of the
    // project. Some values have to change together: sync_video_source_id repeats the uuid of the
    // video stream, and 1280 by 720 stands both in the stream's width and height and in its
    // capture pipeline. The encoder's 1920 by 1088 is set apart from these through
    // use_custom_resolution, so a new source size leaves it as it is.
    static const std::string text = R"tproj(config : {
    scene_manager : {
        next_scene_id : 1;
        scenes : ( {
                scene_id : 0;
                uuid : "18655dae-32f1-4343-ab02-e2e001b905de";
                root_entity : {
                    uuid : "f53cc36b-4fc3-4607-66d4-00cedcdfef49";
                    children : ( {
                            uuid : "5e11f5fb-8a2d-413d-1778-4f435bd3bade";
                            type : "output_alignment";
                            children : ( {
                                    id : "forward";
                                    uuid : "6664c23d-6341-4cd5-0375-60279a10571f";
                                    position : [ -2.58588, 0.140537, -5.0 ];
                                    scale : [ 1.911303, 1.911303, 1.911303 ];
                                    type : "panorama_video";
                                    pv : {
                                        type : "flat_video_config";
                                        output_alignment_data : {
                                            id : 1;
                                        };
                                        streams : ( {
                                                id : 1;
                                                uuid : "5276acbc-c226-44d3-2d8c-a66e46288074";
                                                type : "video";
                                                width : 1280;
                                                height : 720;
                                                exposure_algo : {
                                                    regions : ( {
                                                            left : [ 0.0, 0.0 ];
                                                            right : [ 0.0, 1.0 ];
                                                        } );
                                                };
                                                capture : {
                                                    impl : "gstreamer";
                                                    pipeline : "videotestsrc pattern=0 ! video/x-raw, width=1280, height=720";
                                                    pixel_format : "rgba";
                                                    use_nvdec : false;
                                                    use_sync : true;
                                                    gui_settings : {
                                                        type : "video_test_src";
                                                    };
                                                };
                                            } );
                                    };
                                } );
                        } );
                };
            } );
    };
    stream_settings : {
        bandwidth_control : {
            use_fec : true;
            fec_min_extra_packets : 1;
            high : {
                bytes_in_flight_pid : {
                    target : 0.5;
                };
            };
        };
        type : "realtime_nvenc_gstreamer";
        streamer_max_fps : 70.0;
        sync_to_video_source : true;
        sync_video_source_id : "5276acbc-c226-44d3-2d8c-a66e46288074";
        net_settings : {
            links : ( {
                    uuid : "342f3136-7e7a-44c8-696c-dc17c97e095b";
                    p2p_settings : {
                        enable : true;
                    };
                } );
        };
        encoder_settings : {
            use_custom_resolution : true;
            width : 1920;
            height : 1088;
            frame_rate : "f_r_60";
            bitrate : 1000000L;
            color_format : "y_cb_cr_hd_full";
            intra_refresh : true;
            codec : "hevc";
            preset : "low_latency_high_performance";
            rate_control_mode : "cbr";
        };
    };
    background_behaviour : "hide";
};
)tproj";
    // The text begins directly with "config", since the raw string opens on that same line, and
    // ends with a line break after the last brace.
    return text;
}

}  // namespace Mirn::halvo_plugin
