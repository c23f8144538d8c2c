"""Model files and configurations for the two IEC 61850 programs."""

from pathlib import Path

MODELS = Path("/etc/iec61850-publisher/models")
PORT = 10102
NODE = "IED1LD0/GGIO1"
CONTROL_MODELS = ["status-only", "direct-with-normal-security", "sbo-with-normal-security",
                  "direct-with-enhanced-security", "sbo-with-enhanced-security"]
TLS_FILES = {"tls": True, "ca_cert_name": "ca.pem", "local_cert_name": "gateway.pem", "local_keyfile_name": "gateway.key"}


def measurement(name):
    return f"DO({name} 0){{\nDA(mag 0 27 1 1 0){{\nDA(f 0 10 1 1 0);\n}}\nDA(q 0 23 1 2 0);\nDA(t 0 22 1 0 0);\n}}\n"


def status(name, value_type):
    return f"DO({name} 0){{\nDA(stVal 0 {value_type} 0 1 0);\nDA(q 0 23 0 2 0);\nDA(t 0 22 0 0 0);\n}}\n"


def control(name, model, value="DA(ctlVal 0 0 12 0 0);"):
    fields = (f"{value}\nDA(origin 0 27 12 0 0){{\nDA(orCat 0 12 12 0 0);\nDA(orIdent 0 13 12 0 0);\n}}\n"
              "DA(ctlNum 0 6 12 0 0);\nDA(T 0 22 12 0 0);\nDA(Test 0 0 12 0 0);\nDA(Check 0 24 12 0 0);\n")
    select = {2: "DA(SBO 0 19 12 0 0);\n", 4: f"DA(SBOw 0 27 12 0 0){{\n{fields}}}\n"}.get(model, "")
    return f"DO({name} 0){{\n{select}DA(Oper 0 27 12 0 0){{\n{fields}}}\nDA(ctlModel 0 12 4 0 0)={model};\n}}\n"


def install_model(objects, members):
    """The objects go into GGIO1. Both report control blocks have all triggers, and all fields but the references."""
    entries = "".join(f"DE(GGIO1${member});\n" for member in members)
    MODELS.mkdir(parents=True, exist_ok=True)
    (MODELS / "model.cfg").write_text(
        f"MODEL(IED1){{\nLD(LD0){{\nLN(LLN0){{\nDS(Data){{\n{entries}}}\n"
        "RC(brcb01 - 1 Data 1 31 239 0 0);\nRC(urcb01 fast 0 Data 1 31 239 0 0);\n}\n"
        f"LN(GGIO1){{\n{''.join(objects)}}}\n}}\n}}\n")


def signal(data_object, cdc, fc, value="", number_format="", **keys):
    return {"enable": True, "signal_alias": data_object, "input_topic": f"in/{data_object}",
            "output_topic": f"out/{data_object}", "ld_instance": "LD0", "ln_class": "GGIO", "ln_instance": "1",
            "data_object": data_object, "cdc": cdc, "da_fc": fc, "da_value": value, "number_format": number_format,
            **keys}


def reported(signal, block="BR.brcb01", **keys):
    return signal | {"dataset": "IED1LD0/LLN0.Data", "report_control_block": f"IED1LD0/LLN0.{block}", "intgPd": 0} | keys


def server(signals, **keys):
    return {"enable": True, "tls": False, "device_alias": "station", "ied_name": "IED1", "model_filename": "model.icd",
            "port": PORT, "clients": ["127.0.0.1"], "signals": signals, **keys}


def client(signals, **keys):
    link = {"enable": True, "tag_job_todo": "communication_status", "input_topic": "", "output_topic": "link"}
    return {"enable": True, "tls": False, "device_alias": "relay", "ied_name": "IED1", "host": "127.0.0.1",
            "port": PORT, "signals": [*signals, link], **keys}
