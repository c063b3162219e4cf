// The signed-in user's office.
import { authenticate, isReply, json, refusal, type RouteModule } from '../http';
import { Checker, isRecord } from '../validate';

export const officeRoutes: RouteModule = (add) => {
  add('PUT', '/api/offices/:id', (req, state) => {
    const user = authenticate(req, state);
    if (isReply(user)) return user;
    const office = state.offices.get(Number(req.params.id));
    if (!office || !/^\d+$/.test(req.params.id)) return refusal(404, 'Office not found.');
    if (office.id !== user.office_id) return refusal(403, 'This action is unauthorized.');
    if (!user.permission_names?.includes('edit office')) return refusal(403, 'This action is unauthorized.');
    if (!isRecord(req.body)) return refusal(400, 'The request body must be a JSON object.');
    const check = new Checker(req.body)
      .required('name').required('email').email('email')
      .optionalText('address').optionalText('phone').optionalText('website').dataUrl('image');
    if (!check.ok) return refusal(422, 'The given data was invalid.', check.errors);
    for (const field of ['name', 'email', 'address', 'phone', 'website', 'image'] as const) {
      const value = check.text(field);
      if (value !== undefined) office[field] = value;
    }
    return json(200, state.officeReply(office));
  });
};
