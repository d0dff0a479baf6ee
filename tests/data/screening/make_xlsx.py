# Makes clientes.xlsx, the workbook the XLSX reader is tested on, with a real spreadsheet
# writer: a title row above the header, shared strings, a number key, birth dates stored
# as date cells (serials in the file), a text that looks like a formula and a second sheet
# that must not be read. Also inline.xlsx, written part by part, for what that writer never
# produces: inline strings, cells without references, the sheet under another name. Run with Debian's python3 (python3-openpyxl): /usr/bin/python3 make_xlsx.py
import datetime
import openpyxl
import zipfile

import xlsxwriter

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Clientes"
ws.append(["Cartera al 30/11/2026"])
ws.append(["No. de cliente", "Nombre(s)", "Apellido Paterno", "Apellido Materno", "R.F.C.",
           "Fecha de Nacimiento"])
ws.append([1001, "Víctor Hugo", "Díaz", "Becerra", "DIBV760501AE5", datetime.date(1976, 5, 1)])
ws.append([1002, "Elías", "Herrera", "Patiño", None, datetime.date(1961, 1, 27)])
ws.append([1003, "María José", "Núñez", None, "NUXM900101AB1", datetime.date(1900, 1, 1)])
ws.append([None, None, None, None, None, None])
ws.append(["A-7", "=SUMA(1)", "Ruiz", "Tapia", None, "1945-11-03"])
ws.cell(row=ws.max_row, column=2).data_type = "s"
other = wb.create_sheet("Otra")
other.append(["Nombre"])
other.append(["NO DEBE LEERSE"])
wb.save("clientes.xlsx")

book = xlsxwriter.Workbook("compartidos.xlsx")
sheet = book.add_worksheet("Clientes")
date = book.add_format({"num_format": "dd/mm/yyyy"})
for r, row in enumerate(ws.iter_rows(values_only=True)):
    for c, v in enumerate(row):
        if isinstance(v, datetime.date):
            sheet.write_datetime(r, c, v, date)
        elif isinstance(v, str):
            sheet.write_string(r, c, v)
        elif v is not None:
            sheet.write_number(r, c, v)
book.add_worksheet("Otra").write_string(0, 0, "Nombre")
book.close()

parts = {
    "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    "xl/workbook.xml": '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Hoja" sheetId="1" rel:id="rId7"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/datos.xml"/></Relationships>',
    "xl/worksheets/datos.xml": '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row><c t="inlineStr"><is><t>Razón social</t></is></c><c t="inlineStr"><is><t>RFC</t></is></c></row><row><c t="inlineStr"><is><r><t>Grupo </t></r><r><t>Alfa</t></r></is></c><c t="str"><v>GAL900101AB1</v></c></row></sheetData></worksheet>',
}
with zipfile.ZipFile("inline.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
