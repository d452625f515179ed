// The operator's built-in project: one remote streamer and a flat screen that clones its stream,
// opened when the service has no project for a vehicle.

#include "plugins/halvo/halvo_plugin/project/project.h"

namespace Mirn::halvo_plugin {

const std::string& default_project_text() {
    static const std::string text = R"tproj(config : {
    scene_manager : {
        next_scene_id : 1;
        scenes : ( {
                scene_id : 0;
                uuid : "b00e8039-83c0-4e92-8c74-0191802c5406";
                root_entity : {
                    uuid : "863863d3-94ef-49b3-08c6-192acdab420c";
                    entity_color : [ 0.98, 0.66444, 0.3038, 1.0 ];
                    children : ( {
                            uuid : "9efa6c20-56fa-4021-4da1-f6a82e811d1e";
                            entity_color : [ 0.98, 0.66444, 0.3038, 1.0 ];
                            position : [ 1.4, 0.6, -2.0 ];
                            scale : [ 0.5, 0.5, 0.5 ];
                            type : "remote_streamer";
                            stream : {
                                id : 1;
                                uuid : "efbaa23a-22ed-49b5-bbe5-76dce9b15c63";
                                color : [ 0.98, 0.66444, 0.3038, 1.0 ];
                                width : 1056;
                                height : 594;
                                exposure_algo : {
                                    regions : ( {
                                            left : [ 0.0, 0.0 ];
                                            right : [ 0.0, 1.0 ];
                                        } );
                                };
                                capture : {
                                    impl : "lltp";
                                };
                            };
                        }, {
                            id : "forward";
                            uuid : "46e1f3fd-f6fb-4cea-6499-3c830c8b07a9";
                            entity_color : [ 0.98, 0.66444, 0.3038, 1.0 ];
                            position : [ 0.0, -0.0, -3.0 ];
                            scale : [ 1.288972, 1.288972, 1.288972 ];
                            type : "panorama_video";
                            pv : {
                                type : "flat_video_config";
                                dewarping_view : {
                                    k : [ 1.0, 0.0, 0.0, 0.0, 0.0 ];
                                };
                                streams : ( {
                                        id : 1;
                                        uuid : "77a6df70-3093-4b9f-a7d9-a945ddb57bed";
                                        name : "forward";
                                        color : [ 0.98, 0.66444, 0.3038, 1.0 ];
                                        type : "video";
                                        width : 1024;
                                        height : 576;
                                        exposure_algo : {
                                            regions : ( {
                                                    left : [ 0.0, 0.0 ];
                                                    right : [ 0.0, 1.0 ];
                                                } );
                                        };
                                        capture : {
                                            impl : "clone";
                                            clone_stream : "efbaa23a-22ed-49b5-bbe5-76dce9b15c01";
                                            sync_calibration : true;
                                            sync_crop_and_vignetting : true;
                                            sync_stream_name_from_streamer : true;
                                        };
                                    } );
                            };
                        } );
                };
            } );
    };
    automatic_video_packing : true;
};
)tproj";
    return text;
}

}  // namespace Mirn::halvo_plugin
